/*
 * Keeps two registers for direct files. The stored one maps a contact's device ids to a small
 * number and is read, changed and written back whole through the caller's store. The other is an
 * in-memory queue of past servings, from which serve_quota_admit decides whether one more is
 * allowed. Neither takes a lock here, so the caller must hold whatever guards the store or the
 * queue across the call.
 */
#include <algorithm>

#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/allegati/file_diretti.hpp"

namespace qv::client {

namespace {

constexpr std::uint64_t kTreGiorniMs = 259'200'000;
constexpr std::uint64_t kGiornoDelRegistroMs = 86'400'000;
constexpr std::size_t kStessoAllegato = 2;
constexpr std::size_t kAlGiorno = 29;

// A serving dated after now has age 0, so a clock set back keeps it in the register and in the
// day's count.
std::uint64_t eta_del_servito(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

std::expected<RecordFileDiretti, ClientError> read_direct_file_record(store::Store& store,
                                                                      const protocol::IdentityAddress& peer) {
  auto raw = store::file_diretti_peer_get(store, peer);
  if (!raw) return std::unexpected(client_error_from_store(raw.error()));
  // A contact with nothing stored yet reads as an empty record, not as an error.
  if (!*raw) return RecordFileDiretti{};
  auto record = protocol::json::from_json<RecordFileDiretti>(as_text(ByteView((*raw)->data(), (*raw)->size())));
  if (!record) return std::unexpected(client_error_from_store(store::StoreError::serialization(record.error().text())));
  return std::move(*record);
}

std::expected<void, ClientError> mark_direct_file_device(store::Store& store, const protocol::IdentityAddress& peer,
                                                         const Uuid& device, std::uint8_t value) {
  auto record = read_direct_file_record(store, peer);
  if (!record) return std::unexpected(record.error());
  const std::string key = device.text();
  const auto found = record->find(key);
  const std::uint8_t current = found == record->end() ? 0 : found->second;
  // An absent device counts as 0, so clearing one that was never marked returns here; past this
  // line a 0 always has an entry to erase.
  if (value == current) return {};
  if (value == 0) {
    record->erase(found);
  } else {
    // The cap stops new devices only: one already listed can still change its value. A device left
    // out this way is reported as success.
    if (found == record->end() && record->size() >= kMassimoDispositiviDiretti) return {};
    (*record)[key] = value;
  }
  const std::string text = protocol::json::to_json(*record);
  if (auto put = store::file_diretti_peer_put(store, peer, as_bytes(text)); !put) {
    return std::unexpected(client_error_from_store(put.error()));
  }
  return {};
}

std::expected<std::vector<Uuid>, ClientError> direct_file_ids_of_peer(store::Store& store,
                                                                      const protocol::IdentityAddress& peer) {
  auto record = read_direct_file_record(store, peer);
  if (!record) return std::unexpected(record.error());
  std::vector<Uuid> out;
  for (const auto& [text, value] : *record) {
    if (value == 0) continue;
    // Keys that do not parse as a device id are skipped without failing the rest.
    if (auto id = Uuid::parse(text)) out.push_back(*id);
  }
  return out;
}

// Records the serving as soon as it is admitted, so a true result must be asked for once per
// serving; a refusal leaves no entry.
bool serve_quota_admit(RegistroServiti& registro, std::string_view peer, std::string_view allegato, std::uint64_t now_ms) {
  std::erase_if(registro, [&](const Servito& s) { return eta_del_servito(now_ms, s.at_ms) >= kTreGiorniMs; });
  std::size_t same = 0;
  std::size_t today = 0;
  for (const auto& s : registro) {
    if (s.peer != peer) continue;
    if (s.allegato == allegato) ++same;
    if (eta_del_servito(now_ms, s.at_ms) < kGiornoDelRegistroMs) ++today;
  }
  // The counts exclude the serving being asked for. With two earlier servings of this attachment
  // to this peer the third passes, and the fourth finds three and is refused; likewise the
  // thirtieth of a day passes and the next does not.
  if (same > kStessoAllegato || today > kAlGiorno) return false;
  // Entries are appended as they come, so the front is the one recorded first; dropping it also
  // drops it from its peer's counts.
  if (registro.size() >= kMassimoServiti) registro.pop_front();
  registro.push_back({std::string(peer), std::string(allegato), now_ms});
  return true;
}

}  // namespace qv::client
