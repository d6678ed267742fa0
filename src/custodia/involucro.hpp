#pragma once
// The byte form of `chiave.avvolta`: a bare DPAPI blob, a TPM envelope (version 2) or a
// passphrase envelope (version 4) over either. Nothing here touches the disk.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

// A refusal of the custody, as its text.
inline std::unexpected<std::string> rifiuto_di_custodia(std::string testo) { return std::unexpected(std::move(testo)); }

inline constexpr std::string_view kMagiaInvolucro{"morvane-chiave\0", 15};
inline constexpr std::size_t kCifratoTpm = 256;
inline constexpr std::size_t kSaleInvolucro = 16;
inline constexpr std::size_t kDentroV4Massimo = 4080;

// A file without the magic: a DPAPI blob of the store key.
struct InvolucroNudo {
  Bytes blob;
  bool operator==(const InvolucroNudo&) const = default;
};

struct InvolucroTpm {
  std::string nome;
  Bytes cifrato;
  std::uint8_t origine = 0;  // 0 first under the TPM, 1 first under DPAPI
  bool operator==(const InvolucroTpm&) const = default;
};

struct InvolucroPassphrase {
  bool sopra_dpapi = false;
  std::uint8_t origine = 0;  // of the TPM envelope beneath; 0 over DPAPI
  std::string nome;          // empty over DPAPI
  std::array<std::uint8_t, kSaleInvolucro> sale{};
  Bytes testa;  // the associated data: everything through the length field
  Bytes cifrato;
  bool operator==(const InvolucroPassphrase&) const = default;
};

using Involucro = std::variant<InvolucroNudo, InvolucroTpm, InvolucroPassphrase>;

// Why a passphrase envelope did not open: a wrong passphrase carries no text.
struct ErroreV4 {
  bool passphrase_errata = false;
  std::string testo;
  static ErroreV4 errata() { return {true, {}}; }
  bool operator==(const ErroreV4&) const = default;
};

bool is_store_key_name(std::string_view nome);

[[nodiscard]] std::expected<Involucro, std::string> parse_involucro(ByteView file);
[[nodiscard]] std::expected<Bytes, std::string> write_involucro_v2(std::string_view nome, std::uint8_t origine, ByteView cifrato);
[[nodiscard]] std::expected<Bytes, std::string> seal_involucro_v4(ByteView dentro, ByteView passphrase, ByteView sale);
// The inner envelope in clear; the caller wipes it with the buffer.
[[nodiscard]] std::expected<SecretBytes, ErroreV4> open_involucro_v4(ByteView file, ByteView passphrase);

}  // namespace qv::desktop
