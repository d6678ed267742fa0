/*
 * Hands out random handles for media entries and resolves a handle only while its entry passes the
 * scope, expiry and protection checks at that moment. Registration reuses the handle of an equal
 * scope and kind. Removals end in prune, so the index, the cached plaintext and the sticker images
 * follow the entries out. A reader takes a copy of an entry, fetches the plaintext without the
 * state lock, then gives the copy back, and the cache accepts the bytes only if the entry still
 * equals it. The forget functions release the state lock before they call the opened-files
 * registry.
 */
#include "media/registro_media.hpp"

#include <algorithm>
#include <functional>

#include "qv/crypto/secret.hpp"

#include "media/tipo_dei_media.hpp"
#include "qv/crypto/hex.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop {
namespace {

using Lock = std::lock_guard<std::mutex>;

// The expiry instant itself already counts as past: with scade_alle_ms 1000, the entry is found at
// 999 and hidden at 1000. An entry without an expiry is limited by scope and protection alone.
bool is_current(const StatoDelRegistro& s, const VoceMedia& v, std::uint64_t adesso_ms) {
  if (v.ambito != s.aperta.value_or("")) return false;
  if (v.scade_alle_ms && adesso_ms >= *v.scade_alle_ms) return false;
  return !v.protetta || s.protezione_attiva;
}

// The pointer goes into the map, so it holds only under stato_mutex and until the entry is erased.
// An expired entry is hidden here, not removed.
const VoceMedia* find_current_voce(const StatoDelRegistro& s, std::string_view maniglia, std::uint64_t adesso_ms) {
  const auto trovata = s.voci.find(Maniglia(maniglia));
  if (trovata == s.voci.end() || !is_current(s, trovata->second, adesso_ms)) return nullptr;
  return &trovata->second;
}

// Compares kinds with TipoDiVoce's own equality, so a scope has at most one wallpaper match
// whatever its carico. Expiry and protection are not looked at, and the pointer is good only until
// indice changes.
const Maniglia* indexed(const StatoDelRegistro& s, std::string_view ambito, const TipoDiVoce& tipo) {
  for (const auto& [chiave, maniglia] : s.indice) {
    if (chiave.first == ambito && chiave.second == tipo) return &maniglia;
  }
  return nullptr;
}

Maniglia draw_handle(RandomSource& random) { return to_hex(random.bytes(16)); }

// To be called under the lock after entries were erased from voci; without it the index would hand
// out handles that resolve to nothing and the cache would keep plaintext of removed items.
// Resetting a slot wipes the buffer only if no reader still holds it.
void prune(StatoDelRegistro& s) {
  std::erase_if(s.indice, [&](const auto& voce) { return !s.voci.contains(voce.second); });
  if (s.ultimo && !s.voci.contains(s.ultimo->first)) s.ultimo.reset();
  if (s.ultimo_riproducibile && !s.voci.contains(s.ultimo_riproducibile->first)) s.ultimo_riproducibile.reset();
  // Sticker images are keyed by list position, not by handle, so an image stays as long as some
  // sticker entry carries that position.
  std::erase_if(s.sticker, [&](const auto& voce) {
    return std::ranges::none_of(s.voci, [&](const auto& v) {
      return v.second.tipo.genere == GenereDiVoce::Sticker && v.second.tipo.carico == voce.first;
    });
  });
}

// The predicate runs with stato_mutex held and the mutex is not recursive, so it must not call a
// function that locks the registry.
void remove_where(RegistroMedia& r, const std::function<bool(const VoceMedia&)>& via) {
  Lock lock(r.stato_mutex);
  std::erase_if(r.stato.voci, [&](const auto& voce) { return via(voce.second); });
  prune(r.stato);
}

bool of_kind(const VoceMedia& v, std::initializer_list<GenereDiVoce> generi) {
  return std::ranges::find(generi, v.tipo.genere) != generi.end();
}

// Message ids are signed while carico is unsigned; the cast back makes an id stored as 2^64-1
// match -1 again.
bool listed(const std::vector<std::int64_t>& ids, std::uint64_t carico) {
  return std::ranges::find(ids, static_cast<std::int64_t>(carico)) != ids.end();
}


// The caller holds stato_mutex. When the scope and kind are already indexed, the new entry is
// discarded: the first registration's expiry, name and protection stay, and so does its handle.
Maniglia insert_locked(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo, VoceMedia voce) {
  if (const auto* gia = indexed(r.stato, ambito, tipo)) return *gia;
  auto maniglia = draw_handle(r.random);
  r.stato.voci.insert_or_assign(maniglia, std::move(voce));
  r.stato.indice.push_back({{std::string(ambito), tipo}, maniglia});
  return maniglia;
}

}  // namespace

// leggibile counts only beside a name: two nameless entries that differ in nothing else are equal.
bool VoceMedia::operator==(const VoceMedia& altro) const {
  if (protetta != altro.protetta || ambito != altro.ambito || !(tipo == altro.tipo)) return false;
  if (scade_alle_ms != altro.scade_alle_ms) return false;
  if (nome.has_value() != altro.nome.has_value()) return false;
  return !nome || (*nome == *altro.nome && leggibile == altro.leggibile);
}

// The buffer is allocated as a non-const Bytes, which makes the const_cast in the deleter legal.
// The wipe covers capacity rather than size, since bytes past the end may be left from a longer
// content.
ContenutoMedia new_contenuto(Bytes chiaro) {
  return ContenutoMedia(new Bytes(std::move(chiaro)), [](const Bytes* b) {
    auto* scritto = const_cast<Bytes*>(b);
    if (scritto->capacity() > 0) secure_wipe(scritto->data(), scritto->capacity());
    delete scritto;
  });
}

std::shared_ptr<RegistroMedia> new_registro(std::shared_ptr<RegistroAperti> aperti) {
  return std::make_shared<RegistroMedia>(std::move(aperti));
}

// Returns a copy, so the caller can go on using it after the lock is gone and compare it later.
std::optional<VoceMedia> registro_media_entry(RegistroMedia& r, std::string_view maniglia, std::uint64_t adesso_ms) {
  Lock lock(r.stato_mutex);
  const auto* voce = find_current_voce(r.stato, maniglia, adesso_ms);
  if (voce == nullptr) return std::nullopt;
  return *voce;
}

// Takes stato_mutex through registro_media_entry, so it must not be called with that lock held.
bool media_entry_unchanged(RegistroMedia& r, std::string_view maniglia, const VoceMedia& copia, std::uint64_t adesso_ms) {
  const auto voce = registro_media_entry(r, maniglia, adesso_ms);
  return voce && *voce == copia;
}

std::optional<ContenutoMedia> registro_cached_content(RegistroMedia& r, std::string_view maniglia,
                                                      const VoceMedia& copia, std::uint64_t adesso_ms) {
  Lock lock(r.stato_mutex);
  const auto* voce = find_current_voce(r.stato, maniglia, adesso_ms);
  if (voce == nullptr || !(*voce == copia)) return std::nullopt;
  // An item sits in one slot or the other according to its sniffed type, which the caller does not
  // know, so both are tried. The shared pointer returned keeps the bytes alive even if the slot is
  // replaced meanwhile.
  for (const auto* slot : {&r.stato.ultimo, &r.stato.ultimo_riproducibile}) {
    if (*slot && (*slot)->first == maniglia) return (*slot)->second;
  }
  return std::nullopt;
}

void registro_cache_content(RegistroMedia& r, std::string_view maniglia, const VoceMedia& copia,
                            ContenutoMedia contenuto, std::uint64_t adesso_ms) {
  ContenutoMedia lasciato;  // released after the lock
  // Locals are destroyed in reverse order, so the lock goes before `lasciato`, and wiping a large
  // buffer does not keep other callers waiting.
  Lock lock(r.stato_mutex);
  const auto* voce = find_current_voce(r.stato, maniglia, adesso_ms);
  // The item may have been forgotten, or have expired, during the fetch; its plaintext must not
  // enter the cache then.
  if (voce == nullptr || !(*voce == copia)) return;
  // The slot is chosen from the bytes themselves, so `contenuto` must not be null.
  const auto tipo = sniff_media_type(*contenuto);
  auto& slot = tipo.starts_with("audio/") || tipo.starts_with("video/") ? r.stato.ultimo_riproducibile : r.stato.ultimo;
  if (slot) lasciato = std::move(slot->second);
  slot = std::pair{Maniglia(maniglia), std::move(contenuto)};
}

std::optional<ContenutoMedia> registro_sticker_content(RegistroMedia& r, std::uint32_t indice) {
  Lock lock(r.stato_mutex);
  const auto trovato = r.stato.sticker.find(indice);
  if (trovato == r.stato.sticker.end()) return std::nullopt;
  return trovato->second;
}

// The scope need not be open yet: the handle is issued anyway and resolves once that chat is the
// open one.
Maniglia registro_register(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo,
                           std::optional<std::uint64_t> scade_alle_ms, std::optional<std::string> nome,
                           bool leggibile) {
  Lock lock(r.stato_mutex);
  return insert_locked(r, ambito, tipo,
                       VoceMedia{scade_alle_ms, std::string(ambito), std::move(nome), leggibile, tipo, false});
}

// The handle is issued even while protection is off; lookups find nothing under it until
// set_protezione_attiva turns it on.
Maniglia registro_register_protected(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo,
                                     std::optional<std::uint64_t> scade_alle_ms) {
  Lock lock(r.stato_mutex);
  return insert_locked(r, ambito, tipo, VoceMedia{scade_alle_ms, std::string(ambito), std::nullopt, false, tipo, true});
}

std::optional<Maniglia> registro_protected_id(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo) {
  Lock lock(r.stato_mutex);
  const auto* maniglia = indexed(r.stato, ambito, tipo);
  // An empty `aperta` differs from every scope, so nothing is returned with no chat open. Expiry
  // is left to the lookup by handle.
  if (maniglia == nullptr || !r.stato.protezione_attiva || r.stato.aperta != ambito) return std::nullopt;
  return *maniglia;
}

void registro_set_open_chat(RegistroMedia& r, std::optional<std::string> ambito) {
  Lock lock(r.stato_mutex);
  r.stato.aperta = std::move(ambito);
  // With no chat open every entry goes. Coming back to a chat therefore means registering its
  // media again, under new handles.
  std::erase_if(r.stato.voci, [&](const auto& voce) { return !r.stato.aperta || voce.second.ambito != *r.stato.aperta; });
  prune(r.stato);
}

// Counts expired entries too, and does not depend on protection being active.
bool registro_has_protected_of_open_chat(RegistroMedia& r) {
  Lock lock(r.stato_mutex);
  const auto aperta = r.stato.aperta.value_or("");
  return std::ranges::any_of(r.stato.voci, [&](const auto& v) { return v.second.protetta && v.second.ambito == aperta; });
}

void registro_drop_protected_items(RegistroMedia& r) {
  remove_where(r, [](const VoceMedia& v) { return v.protetta; });
}

// Turning protection off only hides the protected entries; registro_drop_protected_items is what
// removes them and their cached plaintext.
void set_protezione_attiva(RegistroMedia& r, bool attiva) {
  Lock lock(r.stato_mutex);
  r.stato.protezione_attiva = attiva;
}

void forget_media_of_chat(RegistroMedia& r, std::string_view ambito) {
  remove_where(r, [&](const VoceMedia& v) { return v.ambito == ambito; });
  if (r.aperti) r.aperti->forget_aperti_of(ambito);
}

void forget_group_from_registro(RegistroMedia& r, std::string_view group_id) {
  forget_media_of_chat(r, group_scope(group_id));
}

// The group's image, wallpaper and stickers keep their handles; only messages and attachments go.
void forget_media_of_group(RegistroMedia& r, std::string_view group_id) {
  const auto ambito = group_scope(group_id);
  remove_where(r, [&](const VoceMedia& v) {
    return v.ambito == ambito && of_kind(v, {GenereDiVoce::MessaggioDiGruppo, GenereDiVoce::AllegatoDiGruppo});
  });
  if (r.aperti) r.aperti->forget_aperti_of(ambito);
}

void forget_media_of_chat_messages(RegistroMedia& r, std::string_view ambito) {
  remove_where(r, [&](const VoceMedia& v) {
    return v.ambito == ambito &&
           of_kind(v, {GenereDiVoce::Messaggio, GenereDiVoce::Allegato, GenereDiVoce::AnteprimaDelLink});
  });
  if (r.aperti) r.aperti->forget_aperti_of(ambito);
}

void forget_media_of_chat_message_ids(RegistroMedia& r, std::string_view ambito, const std::vector<std::int64_t>& ids) {
  remove_where(r, [&](const VoceMedia& v) {
    // The kinds must be checked before the ids, because carico is a digest or a list position for
    // other kinds: sticker 5 must not go with message 5.
    return v.ambito == ambito &&
           of_kind(v, {GenereDiVoce::Messaggio, GenereDiVoce::MessaggioDiGruppo, GenereDiVoce::Allegato,
                       GenereDiVoce::AllegatoDiGruppo, GenereDiVoce::AnteprimaDelLink}) &&
           listed(ids, v.tipo.carico);
  });
  if (r.aperti) r.aperti->forget_aperti_of_chat_messages(ambito, ids);
}

// The lists stay apart because the same number can name a message in each: with 5 only in
// uno_a_uno, Messaggio 5 goes and MessaggioDiGruppo 5 stays.
void forget_media_of_messages(RegistroMedia& r, const std::vector<std::int64_t>& uno_a_uno,
                              const std::vector<std::int64_t>& di_gruppo) {
  if (uno_a_uno.empty() && di_gruppo.empty()) return;
  remove_where(r, [&](const VoceMedia& v) {
    if (of_kind(v, {GenereDiVoce::Messaggio, GenereDiVoce::Allegato, GenereDiVoce::AnteprimaDelLink})) {
      return listed(uno_a_uno, v.tipo.carico);
    }
    if (of_kind(v, {GenereDiVoce::MessaggioDiGruppo, GenereDiVoce::AllegatoDiGruppo})) return listed(di_gruppo, v.tipo.carico);
    return false;
  });
  if (r.aperti) r.aperti->forget_aperti_of_messages(uno_a_uno, di_gruppo);
}

void registro_mark_expired_aperti(RegistroMedia& r, std::uint64_t adesso_ms) {
  // Clamped before the cast, since a value above INT64_MAX would turn into a negative time.
  if (r.aperti) r.aperti->aperti_mark_expired(static_cast<std::int64_t>(std::min<std::uint64_t>(adesso_ms, INT64_MAX)));
}

void drop_wallpapers_from_registro(RegistroMedia& r) {
  remove_where(r, [](const VoceMedia& v) { return v.tipo.genere == GenereDiVoce::Sfondo; });
}

void drop_group_image_from_registro(RegistroMedia& r, std::string_view group_id, std::optional<std::uint64_t> tenuta) {
  const auto ambito = group_scope(group_id);
  remove_where(r, [&](const VoceMedia& v) {
    // An empty `tenuta` is unequal to every digest, so all the group's images go; with a digest,
    // that one image stays.
    return v.ambito == ambito && v.tipo.genere == GenereDiVoce::ImmagineDelGruppo && v.tipo.carico != tenuta;
  });
}

// The open chat and the protection flag are kept, so media registered afterwards resolve without
// setting them again.
void clear_media_registro(RegistroMedia& r) {
  {
    Lock lock(r.stato_mutex);
    r.stato.voci.clear();
    r.stato.indice.clear();
    r.stato.ultimo.reset();
    r.stato.ultimo_riproducibile.reset();
    r.stato.sticker.clear();
  }
  if (r.aperti) r.aperti->forget_all_aperti();
}

Maniglia registro_wallpaper_id(RegistroMedia& r, std::string_view ambito) {
  // The 0 is a filler: equality ignores carico for Sfondo.
  return registro_register(r, ambito, TipoDiVoce{GenereDiVoce::Sfondo, 0}, std::nullopt);
}

// The result has one element for each image, in the same order, empty where the image was refused.
std::vector<std::optional<Maniglia>> registro_register_stickers(RegistroMedia& r, std::string_view ambito,
                                                                 std::vector<Bytes> immagini) {
  std::vector<std::optional<Maniglia>> fuori;
  fuori.reserve(immagini.size());
  Lock lock(r.stato_mutex);
  // Stickers of every scope go, because the images are keyed by position alone and two lists would
  // overwrite each other.
  std::erase_if(r.stato.voci, [](const auto& v) { return v.second.tipo.genere == GenereDiVoce::Sticker; });
  prune(r.stato);
  r.stato.sticker.clear();
  std::uint64_t totale = 0;
  for (std::size_t i = 0; i < immagini.size(); ++i) {
    auto& immagine = immagini[i];
    const auto tipo = sniff_media_type(immagine);
    const bool figura = tipo == "image/jpeg" || tipo == "image/webp" || tipo == "image/png" || tipo == "image/gif";
    // A refused image does not use up the budget: after 30 MiB accepted, one of 3 MiB is refused,
    // yet a following one of 2 MiB still fits in the 32. The position must fit the 32-bit key of
    // the sticker map.
    if (!figura || i > UINT32_MAX || totale + immagine.size() > kStickerServiti) {
      if (immagine.capacity() > 0) secure_wipe(immagine.data(), immagine.capacity());
      fuori.emplace_back();
      continue;
    }
    totale += immagine.size();
    const TipoDiVoce voce_tipo{GenereDiVoce::Sticker, i};
    auto maniglia = draw_handle(r.random);
    r.stato.voci.insert_or_assign(maniglia, VoceMedia{std::nullopt, std::string(ambito), std::nullopt, false, voce_tipo, false});
    r.stato.indice.push_back({{std::string(ambito), voce_tipo}, maniglia});
    r.stato.sticker.insert_or_assign(static_cast<std::uint32_t>(i), new_contenuto(std::move(immagine)));
    fuori.emplace_back(std::move(maniglia));
  }
  return fuori;
}

}  // namespace qv::desktop
