/*
 * Keeps the user's profile, photo and photo state in the meta table, along with what is still to
 * be announced about the name. A name set here raises the version, while a name or photo that
 * arrives is merged through the protocol's own rules and written only if the merge yields a
 * result. Separate records hold the name version waiting to be announced and the devices already
 * told of a version.
 */
#include "qv/store/account/profilo.hpp"

#include <algorithm>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

using protocol::Profilo;

constexpr std::string_view kProfilo = "profilo";
constexpr std::string_view kDaScegliere = "profilo_da_scegliere";
constexpr std::string_view kDaAnnunciare = "nome_da_annunciare_v1";
constexpr std::string_view kDettoAiFratelli = "nome_detto_ai_fratelli_v1";
constexpr std::string_view kMiaFotoJpeg = "mia_foto_jpeg";
constexpr std::string_view kMiaFotoStato = "mia_foto_stato";

// Storing a name change also clears the mark kept under kDaScegliere; profilo_save leaves that
// mark alone.
Result<void> store_profilo(Store& store, const Profilo& profile) {
  QV_TRY_VOID(meta_put(store, kProfilo, as_bytes(protocol::json::to_json(profile))));
  return meta_delete(store, kDaScegliere);
}

// Written as eight big-endian bytes, the form take_name_to_announce expects. A later version
// replaces the one waiting.
Result<void> put_name_to_announce(Store& store, std::uint64_t versione) {
  return meta_put(store, kDaAnnunciare, ByteWriter{}.u64_be(versione).finish());
}

Result<void> store_told(Store& store, const NomeDettoAiFratelli& record) {
  return meta_put(store, kDettoAiFratelli, as_bytes(protocol::json::to_json(record)));
}

}  // namespace

// Unparsable JSON is an error and not an empty profile, so the functions that load, change and
// save stop before overwriting it.
Result<Profilo> load_profilo(Store& store) {
  QV_TRY(auto value, meta_get(store, kProfilo));
  if (!value) return Profilo{};
  auto profile = protocol::json::from_json<Profilo>(as_text(*value));
  if (!profile) return std::unexpected(StoreError::serialization(profile.error().text()));
  return std::move(*profile);
}

Result<Profilo> set_nome_mostrato(Store& store, std::string_view nome) {
  QV_TRY(auto profile, load_profilo(store));
  // Each call raises the version, even when the name is the same as before.
  ++profile.versione;
  profile.nome_mostrato = regole::clean_visible_text(nome);
  // The cut flag is set only when some visible name is left after cleaning.
  profile.nome_tagliato = profile.nome_mostrato && regole::display_form_cuts(nome);
  profile.tipi_dispositivi.reset();
  QV_TRY_VOID(store_profilo(store, profile));
  return profile;
}

// None means that the merge had nothing to take, and then nothing is written.
Result<std::optional<Profilo>> merge_received_profile(Store& store, const Profilo& received) {
  using Out = std::optional<Profilo>;
  QV_TRY(auto local, load_profilo(store));
  auto merged = protocol::merge_profile_name(local, received);
  if (!merged) return Out{};
  QV_TRY_VOID(store_profilo(store, *merged));
  // A name this device already had, at the version it came with, needs no announcing.
  bool already_known = merged->nome_mostrato == local.nome_mostrato && merged->versione == received.versione;
  if (!already_known) QV_TRY_VOID(put_name_to_announce(store, merged->versione));
  return Out(std::move(*merged));
}

// Clears the waiting version only if it is the one given: finishing version 4 while 5 is waiting
// leaves 5 in place.
Result<void> take_name_to_announce(Store& store, std::uint64_t versione) {
  QV_TRY(auto value, meta_get(store, kDaAnnunciare));
  if (!value || value->size() != 8) return {};
  if (ByteReader(*value).u64_be() != versione) return {};
  return meta_delete(store, kDaAnnunciare);
}

// Unlike the profile, a record that does not parse counts as absent, so a new one is begun.
Result<std::optional<NomeDettoAiFratelli>> load_nome_detto_ai_fratelli(Store& store) {
  using Out = std::optional<NomeDettoAiFratelli>;
  QV_TRY(auto value, meta_get(store, kDettoAiFratelli));
  if (!value) return Out{};
  auto record = protocol::json::from_json<NomeDettoAiFratelli>(as_text(*value));
  if (!record) return Out{};
  return Out(std::move(*record));
}

// The record pairs a version with the devices told of it, and another version starts a fresh list.
// From 4 with A and B, noting 4 for B and C gives A, B, C; noting 5 for C then leaves only C.
Result<void> note_name_told_to_siblings(Store& store, std::uint64_t versione, std::span<const Uuid> devices) {
  QV_TRY(auto stored, load_nome_detto_ai_fratelli(store));
  bool same_version = stored && stored->first == versione;
  NomeDettoAiFratelli record{versione, same_version ? std::move(stored->second) : std::vector<std::string>{}};
  bool added = false;
  for (const auto& device : devices) {
    auto text = device.text();
    if (std::find(record.second.begin(), record.second.end(), text) != record.second.end()) continue;
    record.second.push_back(std::move(text));
    added = true;
  }
  // Skips the write when nothing changed. A new version is stored even with no devices, since the
  // old list no longer applies.
  if (same_version && !added) return {};
  std::sort(record.second.begin(), record.second.end());
  return store_told(store, record);
}

Result<void> forget_sibling_told_name(Store& store, const Uuid& device) {
  QV_TRY(auto stored, load_nome_detto_ai_fratelli(store));
  if (!stored) return {};
  auto& list = stored->second;
  auto kept = std::remove(list.begin(), list.end(), device.text());
  // The device was not listed, so the stored record needs no rewriting.
  if (kept == list.end()) return {};
  list.erase(kept, list.end());
  return store_told(store, *stored);
}

// A missing or unparsable state both give the default.
Result<protocol::StatoMiaFoto> mia_foto_stato_get(Store& store) {
  QV_TRY(auto value, meta_get(store, kMiaFotoStato));
  if (!value) return protocol::StatoMiaFoto{};
  auto stato = protocol::json::from_json<protocol::StatoMiaFoto>(as_text(*value));
  if (!stato) return protocol::StatoMiaFoto{};
  return std::move(*stato);
}

// No jpeg means the stored one is deleted, so a caller that wants to keep the photo must pass its
// bytes again.
Result<void> profilo_save(Store& store, const Profilo& profile, std::optional<ByteView> jpeg,
                          const protocol::StatoMiaFoto& stato) {
  QV_TRY_VOID(meta_put(store, kProfilo, as_bytes(protocol::json::to_json(profile))));
  if (jpeg) QV_TRY_VOID(meta_put(store, kMiaFotoJpeg, *jpeg));
  else QV_TRY_VOID(meta_delete(store, kMiaFotoJpeg));
  return meta_put(store, kMiaFotoStato, as_bytes(protocol::json::to_json(stato)));
}

Result<std::optional<Profilo>> profilo_update(Store& store, const Profilo& change) {
  using Out = std::optional<Profilo>;
  QV_TRY(auto local, load_profilo(store));
  auto updated = protocol::merge_profile_photo(local, change);
  if (!updated) return Out{};
  QV_TRY(auto jpeg, meta_get(store, kMiaFotoJpeg));
  // The local jpeg stays only if its SHA-256 matches the digest in the merged profile; otherwise
  // it belongs to another photo, or the profile has none.
  bool keep = updated->foto && jpeg && crypto::sha256(*jpeg) == updated->foto->plaintext_digest;
  QV_TRY(auto stato, mia_foto_stato_get(store));
  // The upload time belonged to the jpeg being dropped.
  if (!keep) stato.caricata_ms = 0;
  std::optional<ByteView> kept_jpeg;
  // Only a view: the bytes stay owned by jpeg, which lives until the save is done.
  if (keep) kept_jpeg = ByteView(*jpeg);
  QV_TRY_VOID(profilo_save(store, *updated, kept_jpeg, stato));
  return Out(std::move(*updated));
}

}  // namespace qv::store
