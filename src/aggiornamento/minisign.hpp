#pragma once
// Minisign keys and signatures: the legacy form ("Ed", the file signed as it is) and the
// prehashed one ("ED", its BLAKE2b-512 signed), each with a trusted comment that the global
// signature covers.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

struct ChiaveMinisign {
  std::array<std::uint8_t, 8> id{};
  Key32 chiave{};
};

// From the base64 of the whole public-key file. Failure: "chiave pubblica illeggibile".
[[nodiscard]] std::expected<ChiaveMinisign, std::string> read_minisign_key(std::string_view base64_del_file);

// The file against the base64 of the whole signature file. Failures: "firma illeggibile",
// "firma di un algoritmo sconosciuto", "firma di un'altra chiave", "firma non valida",
// "commento fidato non valido".
[[nodiscard]] std::expected<void, std::string> verify_minisign(const ChiaveMinisign& chiave, ByteView file,
                                                               std::string_view base64_della_firma);

// The name after "file:" in the signature's trusted comment; none when the text does not
// decode or names no file.
std::optional<std::string> signed_file_name(std::string_view base64_della_firma);

}  // namespace qv::desktop
