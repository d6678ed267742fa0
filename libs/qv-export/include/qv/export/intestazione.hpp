#pragma once
// The archive's clear header record.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::esportazione {

enum class Scopo : std::uint8_t { Backup, DeviceTransfer, GdprPortability, Compliance };
enum class TipoArtefatto : std::uint8_t { Indice, Pacco, Rubrica };

std::string_view purpose_name(Scopo scopo);
std::optional<Scopo> purpose_by_name(std::string_view name);
// Whether an archive of this purpose may carry key material (and so must be sealed).
bool admits_private_material(Scopo scopo);

struct Intestazione {
  std::uint16_t version = 0;
  Scopo purpose = Scopo::Backup;
  std::uint64_t created_at_ms = 0;
  // Lower-case hex; present: sealed under a passphrase.
  std::optional<std::string> salt;
  std::string note;
  // The account-key scheme's fields: kept, never acted on.
  std::optional<std::string> chiave;
  std::optional<std::string> conto;
  std::optional<TipoArtefatto> tipo;
  std::optional<std::uint64_t> generazione;
  std::optional<std::string> dispositivo;
  bool operator==(const Intestazione&) const = default;
};

[[nodiscard]] std::expected<Intestazione, std::string> decode_header(ByteView item);
// `salt` as null when absent; the account-key fields only when present.
Bytes encode_header(const Intestazione& header);

}  // namespace qv::esportazione
