#pragma once
// The binary frame of the signed list of service names and its tagged records. The client
// only reads this format.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::protocol {

// The kind of a key fingerprint.
struct TipoDelega {
  struct SpkiSha256 {
    bool operator==(const SpkiSha256&) const = default;
  };
  struct AltroTipo {
    std::string testo;
    bool operator==(const AltroTipo&) const = default;
  };
  std::variant<SpkiSha256, AltroTipo> value;

  static TipoDelega spki_sha256() { return {SpkiSha256{}}; }
  static TipoDelega altro(std::string testo) { return {AltroTipo{std::move(testo)}}; }
  bool is_spki_sha256() const { return std::holds_alternative<SpkiSha256>(value); }

  bool operator==(const TipoDelega&) const = default;
};

struct Delega {
  TipoDelega tipo;
  Bytes impronta;
  std::string macchina;
  std::uint64_t emessa = 0;
  std::uint64_t rinnovo = 0;

  bool operator==(const Delega&) const = default;
};

struct Revoca {
  TipoDelega tipo;
  Bytes impronta;
  std::uint64_t quando = 0;

  bool operator==(const Revoca&) const = default;
};

// Times in seconds since the Unix epoch.
struct ElencoDeiNomi {
  std::uint64_t versione = 0;
  std::uint64_t emesso = 0;
  std::uint64_t scade = 0;
  std::vector<std::string> nomi_di_servizio;
  std::vector<std::string> nomi_delle_macchine;
  std::vector<Delega> deleghe;
  std::vector<Revoca> revoche;

  bool operator==(const ElencoDeiNomi&) const = default;
};

struct FirmaDellElenco {
  Key32 chiave;
  Sig64 firma;

  bool operator==(const FirmaDellElenco&) const = default;
};

// The frame as received: the body's bytes untouched, the signatures in frame order.
struct ElencoFirmato {
  Bytes corpo;
  std::vector<FirmaDellElenco> firme;

  bool operator==(const ElencoFirmato&) const = default;
};

// A reading failure: one of the format's fixed texts.
struct ElencoMalFormato {
  std::string_view detail;

  bool operator==(const ElencoMalFormato&) const = default;
};

inline constexpr std::size_t kMaxCorpoDellElenco = 65536;

[[nodiscard]] std::expected<ElencoFirmato, ElencoMalFormato> read_signed_frame(ByteView bytes);
[[nodiscard]] std::expected<ElencoDeiNomi, ElencoMalFormato> read_name_list_body(ByteView body);
[[nodiscard]] std::expected<Delega, ElencoMalFormato> read_delega(ByteView bytes);
[[nodiscard]] std::expected<Revoca, ElencoMalFormato> read_revoca(ByteView bytes);
[[nodiscard]] std::expected<TipoDelega, ElencoMalFormato> read_delegation_kind(std::string_view text);

}  // namespace qv::protocol
