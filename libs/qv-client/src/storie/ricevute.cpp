/*
 * Applies incoming stories messages to the stored state. Each receive function first refuses the
 * wrong sender, then loads the state, changes it in memory and saves it whole, answering true only
 * after a save. A refusal returns false before saving, so whatever pruning was done in memory is
 * dropped with it. Withdrawals are remembered by author and id, so that a story arriving after its
 * own withdrawal is refused. Entries from our other devices go through apply_entry, which merges
 * into a known story or adds a new one, while own_story_entry builds such entries.
 */
#include "storie/ricevute.hpp"

#include <algorithm>

#include "annotatore.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/client/contiene.hpp"

namespace qv::client {

namespace {

using protocol::StoriaMia;
using protocol::StoriaRicevuta;
using protocol::TipoStoria;
using protocol::VoceStoriaPropria;

// Indexed by the number of the MotivoScarto value, so the names must stay in the enum's order:
// Doppione is 6 and finds the seventh name.
constexpr std::string_view kNomiDeiMotivi[] = {"NonReciproco", "Spente",   "Scaduta",   "ScadenzaFuoriTetto", "GiaRitirata",
                                               "TipoSconosciuto", "Doppione", "DalFuturo", "TroppeStorie"};

// Turns a successful save into the `true` that tells the caller the state changed.
std::expected<bool, ClientError> saved(store::Store& store, const StatoStorie& stato) {
  if (auto ok = save_stories_state(store, stato); !ok) return std::unexpected(ok.error());
  return true;
}

bool has_viewer(const StoriaMia& storia, const std::string& viewer) {
  return std::any_of(storia.viste.begin(), storia.viste.end(), [&](const auto& v) { return v.first == viewer; });
}

// A register failure counts as no such contact.
std::optional<protocol::Contact> unblocked_contact(store::Store& store, const protocol::IdentityAddress& address) {
  auto contact = store::get_contact(store, address);
  if (!contact || !*contact || (*contact)->blocked) return std::nullopt;
  return std::move(**contact);
}

// Both sides must have written to each other and the contact must not be blocked. A failed read
// counts as not having written.
bool reciprocal(store::Store& store, const protocol::IdentityAddress& sender) {
  if (!unblocked_contact(store, sender)) return false;
  auto mine = store::has_written_to_peer(store, sender);
  auto theirs = store::peer_has_written(store, sender);
  return mine && *mine && theirs && *theirs;
}

// A null `autore` counts everyone's stories. Expired ones are left out here because receive_story
// prunes only after this check, and they must not use up the limits.
std::size_t live_count(const StatoStorie& stato, std::uint64_t now, const std::string* autore) {
  return static_cast<std::size_t>(std::count_if(stato.ricevute.begin(), stato.ricevute.end(), [&](const auto& s) {
    return now < s.scade_alle_ms && (!autore || s.autore == *autore);
  }));
}

// The first matching reason wins, so the order decides which name is logged. nullopt means the
// story is kept.
std::optional<MotivoScarto> discard_reason(const StatoStorie& stato, const protocol::MessageBody::Storia& storia,
                                           const std::string& autore, bool reciproco, std::uint64_t scade,
                                           std::uint64_t now) {
  using enum MotivoScarto;
  if (stato.impostazioni.spente) return Spente;
  if (!reciproco) return NonReciproco;
  if (storia.tipo == TipoStoria::Sconosciuto) return TipoSconosciuto;
  if (stato.ritirate.contains(withdrawal_key(autore, storia.id))) return GiaRitirata;
  // An id is unique only within its author, so the same id from two contacts is no duplicate.
  if (std::any_of(stato.ricevute.begin(), stato.ricevute.end(),
                  [&](const auto& s) { return s.id == storia.id && s.autore == autore; })) {
    return Doppione;
  }
  // The sender sets both times, so the lifetime they claim is capped. The sum saturates, since a
  // huge publication time would otherwise wrap round to a small number.
  if (saturating_add(storia.pubblicata_alle_ms, kVitaMassimaMs) < scade) return ScadenzaFuoriTetto;
  // Leaves an hour for clocks that disagree: with now at 10'000'000, a story published at
  // 13'600'000 passes and one at 13'600'001 is refused.
  if (saturating_add(now, kAnticipoMassimoMs) < storia.pubblicata_alle_ms) return DalFuturo;
  if (scade <= now) return Scaduta;
  if (live_count(stato, now, nullptr) >= kStorieVive) return TroppeStorie;
  // With 63 live stories from this author one more is kept; with 64 it is refused, even if the
  // overall limit has room.
  if (live_count(stato, now, &autore) >= kStoriePerAutore) return TroppeStorie;
  return std::nullopt;
}

std::size_t remove_received(StatoStorie& stato, const std::string& id, const std::string& autore) {
  return std::erase_if(stato.ricevute, [&](const auto& s) { return s.id == id && s.autore == autore; });
}

// Our story as another of our devices describes it: a narrower audience or a withdrawal, and
// the views and deliveries it saw.
bool merge_own(StoriaMia& storia, const VoceStoriaPropria& voce) {
  bool changed = false;
  // A withdrawal goes one way: an entry that is not withdrawn never brings a withdrawn story back.
  // The queue is emptied so that nothing more is sent from this device.
  if (voce.ritirata) {
    if (!storia.ritirata) {
      storia.ritirata = true;
      storia.da_consegnare.clear();
      changed = true;
    }
  } else if (!storia.pubblico.empty()) {
    // The audience can only shrink: {a, b, c} merged with {b, c, d} gives {b, c}, and d is not
    // added. Deliveries still queued for those removed go too.
    const auto tolti = std::erase_if(storia.pubblico, [&](const auto& p) { return !contains(voce.pubblico, p); });
    if (tolti > 0) {
      std::erase_if(storia.da_consegnare, [&](const auto& d) { return !contains(storia.pubblico, d.first); });
      changed = true;
    }
  }
  for (const auto& vista : voce.viste) {
    if (storia.viste.size() >= kVisteMassime) break;
    // Runs after the narrowing, so a view counts only from someone still in the audience, and the
    // first one recorded for each viewer stands.
    if (!contains(storia.pubblico, vista.first) || has_viewer(storia, vista.first)) continue;
    storia.viste.push_back(vista);
    changed = true;
  }
  for (const auto& device : voce.consegnate) {
    if (contains(storia.consegnate, device)) continue;
    storia.consegnate.push_back(device);
    changed = true;
  }
  return changed;
}

// Builds a story that this device didn't know. The entry must have a known type, an attachment, no
// withdrawal and an expiry that is still ahead and within the longest lifetime. `da_consegnare` is
// not filled, so the copy queues no sends here.
std::optional<StoriaMia> own_from_entry(const VoceStoriaPropria& voce, std::uint64_t now) {
  if (!voce.tipo || *voce.tipo == TipoStoria::Sconosciuto || !voce.allegato || voce.ritirata) return std::nullopt;
  if (now >= voce.scade_alle_ms || saturating_add(voce.pubblicata_alle_ms, kVitaMassimaMs) < voce.scade_alle_ms) {
    return std::nullopt;
  }
  StoriaMia storia;
  storia.id = voce.id;
  storia.allegato = *voce.allegato;
  storia.tipo = *voce.tipo;
  storia.testo = voce.testo;
  storia.pubblicata_alle_ms = voce.pubblicata_alle_ms;
  storia.scade_alle_ms = voce.scade_alle_ms;
  storia.niente_catture = voce.niente_catture;
  storia.pubblico = voce.pubblico;
  storia.consegnate = voce.consegnate;
  // Cut to the same ceiling merge_own keeps, since the entry may list more views.
  storia.viste.assign(voce.viste.begin(), voce.viste.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(voce.viste.size(), kVisteMassime)));
  return storia;
}

bool apply_entry(StatoStorie& stato, const VoceStoriaPropria& voce, std::uint64_t now) {
  if (voce.mia) {
    auto it = std::find_if(stato.mie.begin(), stato.mie.end(), [&](const auto& s) { return s.id == voce.id; });
    if (it != stato.mie.end()) return merge_own(*it, voce);
    auto nuova = own_from_entry(voce, now);
    if (!nuova) return false;
    stato.mie.push_back(std::move(*nuova));
    return true;
  }
  // For someone else's story the entry can do one thing: mark as seen a story already held here.
  // An unknown story is not created from it.
  if (!voce.vista_da_me || !voce.autore) return false;
  auto it = std::find_if(stato.ricevute.begin(), stato.ricevute.end(),
                         [&](const auto& s) { return s.autore == *voce.autore && s.id == voce.id; });
  if (it == stato.ricevute.end() || it->vista) return false;
  it->vista = true;
  // The time is this device's `now`, when the news is applied.
  it->vista_alle_ms = now;
  return true;
}

}  // namespace

std::expected<bool, ClientError> receive_story(store::Store& store, const protocol::IdentityAddress& sender,
                                               const protocol::IdentityAddress& own,
                                               const protocol::MessageBody::Storia& storia, std::uint64_t now) {
  // These shape and size checks come before any read of the store, so a malformed message costs no
  // lookup.
  if (sender == own || !is_story_id(storia.id)) return false;
  if (storia.testo && storia.testo->size() > kTestoMassimoDellaStoria) return false;
  if (storia.allegato.id.size() > kIdMassimoDellAllegato) return false;
  const bool reciproco = reciprocal(store, sender);
  // The story's expiry is the attachment's; without one there is no end to hold it to, and it is
  // refused.
  if (!storia.allegato.scade_alle_ms) return false;
  const std::uint64_t scade = *storia.allegato.scade_alle_ms;
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  const std::string autore = protocol::address_to_text(sender);
  if (auto motivo = discard_reason(*stato, storia, autore, reciproco, scade, now)) {
    kAnnotaStorieRete(esecuzione::Livello::Info, "storie: una storia scartata",
                      {{"motivo", std::string(kNomiDeiMotivi[static_cast<std::size_t>(*motivo)])}});
    return false;
  }
  (void)prune_stories(*stato, now);
  // Reached only once nothing stands against the story; the expired ones were pruned just before,
  // so the save also clears them out.
  stato->ricevute.push_back(StoriaRicevuta{storia.id, autore, storia.allegato, storia.tipo, storia.testo,
                                           storia.pubblicata_alle_ms, scade, storia.niente_catture, false,
                                           std::nullopt, false});
  return saved(store, *stato);
}

std::expected<bool, ClientError> receive_story_withdrawal(store::Store& store, const protocol::IdentityAddress& sender,
                                                          const protocol::IdentityAddress& own,
                                                          const protocol::MessageBody::StoriaRitirata& ritiro,
                                                          std::uint64_t now) {
  if (sender == own || !is_story_id(ritiro.id)) return false;
  if (!unblocked_contact(store, sender)) return false;
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  (void)prune_stories(*stato, now);
  // Pruning came first, so withdrawals already expired don't count towards the limit below.
  const std::string autore = protocol::address_to_text(sender);
  const auto key = withdrawal_key(autore, ritiro.id);
  const bool known = stato->ritirate.contains(key);
  // With the memory full, a new withdrawal still removes the story held here but is not
  // remembered. One already known goes on, since it takes no new room.
  if (!known && stato->ritirate.size() >= kRitiriRicordati) {
    if (remove_received(*stato, ritiro.id, autore) == 0) return false;
    return saved(store, *stato);
  }
  const bool removed = remove_received(*stato, ritiro.id, autore) > 0;
  // The sender can't have it remembered beyond the longest lifetime from now, nor is it kept past
  // the story's own expiry. If that moment has already passed, no key is stored.
  const std::uint64_t fino = std::min(saturating_add(now, kVitaMassimaMs), ritiro.scade_alle_ms);
  if (now < fino) stato->ritirate[key] = fino;
  // Nothing is written when no story was removed and the withdrawal was either known already or
  // too old to remember.
  if (!removed && (known || !stato->ritirate.contains(key))) return false;
  return saved(store, *stato);
}

std::expected<bool, ClientError> receive_story_view(store::Store& store, const protocol::IdentityAddress& sender,
                                                    const protocol::IdentityAddress& own,
                                                    const protocol::MessageBody::StoriaVista& vista, std::uint64_t now) {
  if (sender == own) return false;
  const std::string viewer = protocol::address_to_text(sender);
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  const auto& impostazioni = stato->impostazioni;
  const auto eccezione = impostazioni.eccezioni_ricevute.find(viewer);
  // An exception set for this viewer beats the general setting in both directions; the general one
  // applies only when there is none.
  if (!(eccezione != impostazioni.eccezioni_ricevute.end() ? eccezione->second : impostazioni.ricevute_visione)) {
    return false;
  }
  if (!unblocked_contact(store, sender)) return false;
  auto it = std::find_if(stato->mie.begin(), stato->mie.end(), [&](const auto& s) { return s.id == vista.id; });
  if (it == stato->mie.end()) return false;
  // A view is refused if the story is withdrawn or expired, if the viewer is outside the audience
  // or already recorded, or if the list is full.
  if (it->ritirata || now >= it->scade_alle_ms || !contains(it->pubblico, viewer) || has_viewer(*it, viewer) ||
      it->viste.size() >= kVisteMassime) {
    return false;
  }
  // A view can't lie in the future: with now at 5'000, a claimed 9'000 is stored as 5'000, while
  // 4'000 stays as it is.
  it->viste.emplace_back(viewer, std::min(now, vista.vista_alle_ms));
  return saved(store, *stato);
}

std::expected<bool, ClientError> receive_own_stories_copy(store::Store& store, const protocol::IdentityAddress& sender,
                                                          const protocol::IdentityAddress& own,
                                                          std::span<const VoceStoriaPropria> voci, std::uint64_t now) {
  if (sender != own) return false;
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  (void)prune_stories(*stato, now);
  bool changed = false;
  // apply_entry stands to the left of `||` so that it runs for each entry; the other way round,
  // the first change would skip all the rest. Of 600 entries, 512 are applied.
  for (const auto& voce : voci.first(std::min(voci.size(), kVociLette))) changed = apply_entry(*stato, voce, now) || changed;
  if (!changed) return false;
  return saved(store, *stato);
}

// The delivery queues are not part of the entry. A withdrawn story goes without its attachment,
// and own_from_entry refuses such an entry, so a device that never had the story doesn't gain it.
VoceStoriaPropria own_story_entry(const StoriaMia& storia) {
  VoceStoriaPropria voce;
  voce.id = storia.id;
  if (!storia.ritirata) voce.allegato = storia.allegato;
  voce.pubblico = storia.pubblico;
  voce.consegnate = storia.consegnate;
  voce.viste = storia.viste;
  voce.testo = storia.testo;
  voce.pubblicata_alle_ms = storia.pubblicata_alle_ms;
  voce.scade_alle_ms = storia.scade_alle_ms;
  voce.ritirata = storia.ritirata;
  voce.mia = true;
  voce.niente_catture = storia.niente_catture;
  voce.tipo = storia.tipo;
  return voce;
}

// Only received stories go: the remembered withdrawals and the peer's place in our own audiences
// are not touched.
std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store& store, const protocol::IdentityAddress& peer,
                                                                 std::uint64_t now) {
  auto stato = load_stories_state(store, now);
  if (!stato) return std::unexpected(stato.error());
  const std::string autore = protocol::address_to_text(peer);
  if (std::erase_if(stato->ricevute, [&](const auto& s) { return s.autore == autore; }) == 0) return {};
  return save_stories_state(store, *stato);
}

}  // namespace qv::client
