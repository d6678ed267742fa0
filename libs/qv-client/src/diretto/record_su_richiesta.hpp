/*
 * Gives two small records their JSON form and reads them back from the bytes of the store's meta
 * values. The Record specialisations name the fields, read_direct_record turns bytes into either
 * type, and read_upload_mark adds the store lock, the key and the error handling for one of them.
 */
#pragma once
// The stored forms of a kept attachment's mark and of a half-done download, and the mark's read.

#include <optional>
#include <string>
#include <string_view>

#include "annotatore.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::protocol::json {

template <>
struct Record<client::DaCaricare> {
  static constexpr std::string_view expecting = "struct DaCaricare";
  static constexpr auto fields =
      Fields{field("peer", &client::DaCaricare::peer), field("dichiarato", &client::DaCaricare::dichiarato)};
};

template <>
struct Record<client::PezziAMeta> {
  static constexpr std::string_view expecting = "struct PezziAMeta";
  static constexpr auto fields =
      Fields{field("dal_ms", &client::PezziAMeta::dal_ms), field("atteso", &client::PezziAMeta::atteso)};
};

}  // namespace qv::protocol::json

namespace qv::client {

inline constexpr Annotatore kAnnotaCaricaDiretto{"qv_client::file_diretti::carica"};
inline constexpr std::string_view kChiaveDaCaricare = "file-diretti-carica:";
// note_half_done looks under this prefix plus the attachment id for what it wrote through
// file_diretti_meta_set; both must name the same row, or the first interruption's time would be
// overwritten.
inline constexpr std::string_view kChiavePezziAMeta = "file-diretti-meta:";

// Drops the parse error, so a caller can't tell malformed JSON from missing fields; it only learns
// that there is no usable record.
template <class T>
std::optional<T> read_direct_record(ByteView valore) {
  auto letto = protocol::json::from_json<T>(as_text(valore));
  if (!letto) return std::nullopt;
  return std::move(*letto);
}

// None for no mark, or one that does not read.
inline std::expected<std::optional<DaCaricare>, ClientError> read_upload_mark(Engine& engine, std::string_view id) {
  auto store = engine.store.lock();
  auto valore = store::meta_get(*store, std::string(kChiaveDaCaricare) + std::string(id));
  // Only a failure of the store itself becomes an error; the caller can then tell it from an
  // absent mark.
  if (!valore) return std::unexpected(client_error_from_store(valore.error()));
  if (!*valore) return std::nullopt;
  return read_direct_record<DaCaricare>(ByteView((*valore)->data(), (*valore)->size()));
}

}  // namespace qv::client
