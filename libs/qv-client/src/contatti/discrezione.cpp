/*
 * Applies each chat's stored discretion to notifications, searches, lists and backups.
 * notification_plan loads the settings, plus the places when the chat names some, and leaves the
 * decision to notification_plan_for, which touches no store. set_discrezione reads, checks and
 * writes under one hold of the store lock, and discrezione_epoch_check tells it whether a revealed
 * chat may be hidden again; code_epoch_renew raises the epoch that lifts such a refusal. Functions
 * that take a Store work under the caller's lock, while those that take an Engine lock the store
 * themselves.
 */
#include "contatti/discrezione.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/allegati.hpp"
#include "contatti/normalizza.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/store/account/posti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "errore/esiti.hpp"
#include "qv/client/satura.hpp"

namespace qv::client {
namespace {

// An earlier version marked a revealed chat with "ripristinata": true, at epoch 0.
std::optional<std::uint64_t> restore_mark(const protocol::Discrezione& d) {
  // The numeric epoch wins over the older flag. A flag that is false or not a boolean counts as no
  // mark.
  if (d.ripristinata_all_epoca) return d.ripristinata_all_epoca;
  if (const auto legacy = d.extra.find("ripristinata"); legacy != d.extra.end()) {
    if (const bool* flag = std::get_if<bool>(&legacy->second.data); flag && *flag) return 0;
  }
  return std::nullopt;
}

// Outside the backups unless put back in; a hidden or locked chat only when put back.
bool in_backups(const protocol::Discrezione& d) {
  // senza_backup wins over the rest: while it is set, rimessa_nel_backup has no effect.
  return !d.senza_backup && (!(d.nascosta || d.chat_bloccata) || d.rimessa_nel_backup);
}

std::uint64_t plus_one(std::uint64_t v) { return saturating_add(v, 1); }

constexpr std::int64_t kMinutiDelGiorno = 1440;
constexpr std::uint64_t kQuiSempreMs = 43'200'000;
constexpr std::uint64_t kQuiPerOraMs = 1'800'000;

bool day_selected(std::uint8_t giorni, std::int64_t weekday) { return (giorni >> weekday) & 1U; }

// Minutes run from 0 to 1439 and the end is exclusive. Equal ends mean the whole day. A slot whose
// start is later than its end crosses midnight and belongs to the day it starts: 1320 to 420 with
// only Monday selected covers Monday from 22:00 and Tuesday until 07:00, which is why yesterday's
// bit is tested. A slot with no day or an out-of-range minute never matches.
bool inside_slot(const protocol::FasciaOraria& f, std::int64_t minute, std::int64_t today, std::int64_t yesterday) {
  if ((f.giorni & 0x7F) == 0 || f.da_min > 1439 || f.a_min > 1439) return false;
  if (f.da_min == f.a_min) return day_selected(f.giorni, today);
  if (f.da_min < f.a_min) return day_selected(f.giorni, today) && minute >= f.da_min && minute < f.a_min;
  return (day_selected(f.giorni, today) && minute >= f.da_min) || (day_selected(f.giorni, yesterday) && minute < f.a_min);
}

// Whether the places of the chat keep it silent now.
bool silenced_here(const protocol::Discrezione& d, const std::optional<protocol::Qui>& qui, std::uint64_t at_ms) {
  // With no known place, or one recorded later than at_ms, the chat stays silent; the second test
  // also keeps the subtraction below from wrapping.
  if (!qui || at_ms < qui->aggiornato_ms) return true;
  // A position counts for twelve hours when sempre is set and for thirty minutes otherwise. Once
  // stale, the first kind silences the chat and the second lets it notify.
  const bool fresh = at_ms - qui->aggiornato_ms <= (qui->sempre ? kQuiSempreMs : kQuiPerOraMs);
  if (!fresh) return qui->sempre;
  return qui->luogo && std::ranges::find(d.luoghi, *qui->luogo) != d.luoghi.end();
}

// A refused request is no conversation any list shows.
bool refused_request(const protocol::Contact& c) { return c.richiesta && c.rifiutata; }

}  // namespace

PianoNotifica notification_plan_for(const protocol::Discrezione& d, const std::optional<protocol::Qui>& qui,
                                    std::uint8_t preview_mode, std::uint64_t at_ms, std::int32_t offset_min) {
  // Capped first so that a huge unsigned time cannot turn negative in the cast.
  const auto capped = static_cast<std::int64_t>(std::min<std::uint64_t>(at_ms, std::numeric_limits<std::int64_t>::max()));
  const std::int64_t local = capped / 60'000 + offset_min;
  // The second modulo keeps the minute between 0 and 1439 when local is negative: at_ms 0 with an
  // offset of -60 gives local -60, minute 1380 and day -1.
  const std::int64_t minute = ((local % kMinutiDelGiorno) + kMinutiDelGiorno) % kMinutiDelGiorno;
  const std::int64_t day = (local - minute) / kMinutiDelGiorno;
  // Day 0 of the epoch was a Thursday, so adding 3 makes Monday 0 and Sunday 6, matching the bits
  // of giorni.
  const std::int64_t today = ((day + 3) % 7 + 7) % 7;
  const std::int64_t yesterday = (today + 6) % 7;
  // The order of these tests matters: hiding, hours and places can each suppress the notification
  // entirely, and only then does a locked chat get its fixed level 2, before preview and tone are
  // considered.
  if (d.nascosta) return {kNessunaNotifica, 0, 0};
  if (!d.orari.empty() &&
      std::ranges::none_of(d.orari, [&](const auto& f) { return inside_slot(f, minute, today, yesterday); })) {
    return {kNessunaNotifica, 0, 0};
  }
  if (!d.luoghi.empty() && silenced_here(d, qui, at_ms)) return {kNessunaNotifica, 0, 0};
  if (d.chat_bloccata) return {2, 0, 0};
  // Modes above 1 count as 2. The chat's own anteprima can raise the level but not lower it: mode
  // 0 with anteprima 1 gives 1, mode 2 with anteprima 0 stays 2. A custom tone applies only below
  // level 2.
  std::uint8_t level = preview_mode <= 1 ? preview_mode : 2;
  if (d.anteprima) level = std::max(level, std::min<std::uint8_t>(*d.anteprima, 2));
  if (level < 2 && d.tono) return {level, 1, *d.tono};
  return {level, 0, 0};
}

std::expected<PianoNotifica, ClientError> notification_plan(Engine& engine, std::string_view peer,
                                                            std::uint8_t preview_mode, std::uint64_t at_ms,
                                                            std::int32_t offset_min) {
  auto settings = chat_discrezione(engine, peer);
  if (!settings) return std::unexpected(settings.error());
  std::optional<protocol::Qui> qui;
  // The places are loaded only for a chat that names some, so a failure to read them cannot affect
  // other chats.
  if (!settings->luoghi.empty()) {
    auto posti = store::posti_get(*engine.store.lock());
    if (!posti) return from_store(posti.error());
    qui = posti->qui;
  }
  return notification_plan_for(*settings, qui, preview_mode, at_ms, offset_min);
}

std::expected<protocol::Discrezione, ClientError> chat_discrezione(Engine& engine, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  auto settings = store::discrezione_get(*engine.store.lock(), *address);
  if (!settings) return from_store(settings.error());
  return std::move(*settings);
}

void tell_damaged_discretion(Engine& engine) {
  auto all = store::discrezione_load_all(*engine.store.lock());
  // Pushes the event only when the registry was read and holds unreadable entries; a failed read
  // or an absent registry stays quiet here.
  if (!all || !*all || (*all)->illeggibili.empty()) return;
  push_event(engine, eventi::Errore{{std::string(kDiscrezioneDanneggiata), "discrezione_danneggiata", {}}});
}

// Returns every contact that is neither refused nor severed, paired with its settings, whether
// hidden or not; callers test nascosta themselves. Severed people, settings and contacts are each
// loaded once, and an error in any of them fails the whole call.
std::expected<std::vector<std::pair<protocol::Contact, protocol::Discrezione>>, ClientError> hidden_peer_set(
    store::Store& store) {
  auto severed = store::recisi_peer_set(store);
  if (!severed) return from_store(severed.error());
  auto all = store::discrezione_load_all(store);
  if (!all) return from_store(all.error());
  auto contacts = store::list_contacts(store);
  if (!contacts) return from_store(contacts.error());
  // Stands in when no settings are stored; it must outlive voci, which refers to it.
  const store::DiscrezioniPerConversazione none;
  const auto& voci = *all ? (*all)->voci : none;
  std::vector<std::pair<protocol::Contact, protocol::Discrezione>> out;
  for (auto& contact : *contacts) {
    if (refused_request(contact)) continue;
    if (severed->contains(protocol::address_to_text(contact.address))) continue;
    // Looked up before contact is moved into the result, since the lookup needs its address.
    auto settings = store::discrezione_lookup(store, voci, contact.address);
    out.emplace_back(std::move(contact), std::move(settings));
  }
  return out;
}

// The single-contact counterpart of hidden_peer_set, with the same two exclusions. An empty
// optional means the contact is not to be listed, which differs from a store error.
std::expected<std::optional<protocol::Discrezione>, ClientError> listed_peer_settings(store::Store& store,
                                                                                     const protocol::Contact& contact) {
  if (refused_request(contact)) return std::nullopt;
  auto severed = store::reciso_exists(store, protocol::address_to_text(contact.address));
  if (!severed) return from_store(severed.error());
  if (*severed) return std::nullopt;
  auto settings = store::discrezione_get(store, contact.address);
  if (!settings) return from_store(settings.error());
  return std::move(*settings);
}

std::uint64_t recent_name_changes(const protocol::Contact& contact, std::uint64_t now_ms) {
  // A change dated now or later counts as recent; testing that first keeps the unsigned
  // subtraction from wrapping.
  return static_cast<std::uint64_t>(std::ranges::count_if(
      contact.cambi_nome_ms, [now_ms](std::uint64_t at) { return at >= now_ms || now_ms - at <= kCambiDiNomeRecentiMs; }));
}

bool hidden_chat_matches(const protocol::Discrezione& settings, const protocol::Contact& contact,
                         std::string_view search) {
  if (!settings.nascosta) return false;
  std::size_t characters = 0;
  // Counts characters by skipping UTF-8 continuation bytes, so the limit of 200 does not shrink
  // for accented text.
  for (unsigned char c : search) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  if (characters > kMaxRicercaNascosta) return false;
  const auto wanted = normalize_name(search);
  if (!wanted) return false;
  auto matches = [&](const std::optional<std::string>& name) {
    if (!name) return false;
    const auto normalized = normalize_name(*name);
    return normalized && *normalized == *wanted;
  };
  // A match needs equality with a whole name after normalization, so part of a name finds nothing.
  // Any of the three names will do.
  return matches(contact.username) || matches(contact.soprannome) || matches(contact.nome_mostrato);
}

std::expected<bool, ClientError> hidden_chat_exists(Engine& engine, std::string_view search) {
  auto store = engine.store.lock();
  auto pairs = hidden_peer_set(*store);
  if (!pairs) return std::unexpected(pairs.error());
  return std::ranges::any_of(*pairs, [&](const auto& p) { return hidden_chat_matches(p.second, p.first, search); });
}

// The number may come back as signed or unsigned, so both are accepted. A missing, negative or
// non-integer value reads as epoch 0.
std::expected<std::uint64_t, ClientError> code_epoch_get(store::Store& store) {
  auto value = store::discrezione_extra_get(store, kEpocaCodice);
  if (!value) return from_store(value.error());
  if (!*value) return 0;
  if (const auto* u = std::get_if<std::uint64_t>(&(*value)->data)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&(*value)->data); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return 0;
}

std::expected<std::optional<std::uint64_t>, ClientError> discrezione_epoch_check(store::Store& store,
                                                                                const protocol::Discrezione& old,
                                                                                bool nascosta) {
  const auto mark = restore_mark(old);
  auto epoch = code_epoch_get(store);
  if (!epoch) return std::unexpected(epoch.error());
  // Revealing stamps the current epoch. If that is 5, hiding the chat again is refused while the
  // epoch is still 5, and allowed once it is 6 or more, which also clears the mark.
  if (old.nascosta && !nascosta) return std::optional<std::uint64_t>(*epoch);
  if (!old.nascosta && nascosta) {
    if (mark && *mark >= *epoch) return std::unexpected(errore<Codice::rinascondere_codice_nuovo>());
    return std::optional<std::uint64_t>();
  }
  return old.ripristinata_all_epoca;
}

std::expected<std::uint64_t, ClientError> code_epoch_renew(Engine& engine) {
  auto store = engine.store.lock();
  auto all = store::discrezione_load_all(*store);
  if (!all) return from_store(all.error());
  std::optional<std::uint64_t> largest;
  if (*all) {
    for (const auto& [idx, settings] : (*all)->voci) {
      if (const auto mark = restore_mark(settings)) largest = std::max(largest.value_or(0), *mark);
    }
  }
  auto old = code_epoch_get(*store);
  if (!old) return std::unexpected(old.error());
  // The new epoch exceeds the old one and each chat's mark, even if the clock went back: clock
  // 1000, old epoch 2000 and largest mark 2500 give 2501. Only at the top of the range does
  // saturation stop the growth.
  std::uint64_t epoch = std::max(engine.orologio->unix_ms(), plus_one(*old));
  if (largest) epoch = std::max(epoch, plus_one(*largest));
  if (auto put = store::discrezione_extra_set(*store, kEpocaCodice, protocol::json::Value{epoch}); !put) {
    return from_store(put.error());
  }
  return epoch;
}

std::expected<NuovaDiscrezione, ClientError> set_discrezione(Engine& engine, std::string_view peer,
                                                             const CambioDiscrezione& cambio, bool sbloccata) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  auto store = engine.store.lock();
  auto old = store::discrezione_get(*store, *address);
  if (!old) return from_store(old.error());
  // Comparing the optional with false is true only for an explicit request to reveal or unlock; an
  // absent field opens nothing. Without sbloccata the old settings are returned and nothing is
  // written.
  const bool opens = (old->nascosta && cambio.nascosta == false) || (old->chat_bloccata && cambio.chat_bloccata == false);
  if (opens && !sbloccata) return NuovaDiscrezione{DiscrezioneScritta::chiusa, std::move(*old)};
  protocol::Discrezione next = *old;
  if (cambio.nascosta) next.nascosta = *cambio.nascosta;
  if (cambio.chat_bloccata) next.chat_bloccata = *cambio.chat_bloccata;
  if (cambio.anteprima) {
    // A negative anteprima removes the chat's own preview level, while an absent one leaves it as
    // it was.
    next.anteprima = *cambio.anteprima < 0 ? std::nullopt : std::optional<std::uint8_t>(static_cast<std::uint8_t>(*cambio.anteprima));
  }
  // Locking a chat that was neither hidden nor locked takes it out of the backups and cancels an
  // earlier return to them. Changes to a chat already hidden or locked leave that choice alone.
  if (!old->nascosta && !old->chat_bloccata && next.chat_bloccata) {
    next.senza_backup = true;
    next.rimessa_nel_backup = false;
  }
  next.at_ms = engine.orologio->unix_ms();
  next.extra.erase("ripristinata");
  // Asked before the write, so a refusal to hide the chat again leaves the stored settings
  // untouched.
  auto epoch = discrezione_epoch_check(*store, *old, next.nascosta);
  if (!epoch) return std::unexpected(epoch.error());
  next.ripristinata_all_epoca = *epoch;
  auto written = store::discrezione_set(*store, *address, next);
  if (!written) return from_store(written.error());
  if (!*written) return NuovaDiscrezione{DiscrezioneScritta::senza_chat, std::move(*old)};
  // Stamped only when this change moves the chat from inside the backups to outside, and with the
  // same time as the new settings.
  if (in_backups(*old) && !in_backups(next)) {
    if (auto stamped = stamp_backup_esterno(*store, next.at_ms); !stamped) return std::unexpected(stamped.error());
  }
  return NuovaDiscrezione{DiscrezioneScritta::scritta, std::move(next)};
}

}  // namespace qv::client
