#pragma once
// The signed list of the service's names: its roots' signatures, its rules, and the registry
// that holds the built-in list and the list in force.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/fiducia/identita_formato.hpp"

namespace qv::protocol {

struct RadiceDellElenco {
  Key32 chiave;
  // An excluded root is never used.
  bool esclusa = false;
};

struct RifiutoDellElenco {
  enum class Kind { MalFormato, FirmaNonValida, RadiceSconosciuta, NonPiuAlta, DimenticaRevoca };

  Kind kind;
  // Only for MalFormato.
  std::string_view detail{};
  // Only for NonPiuAlta.
  std::uint64_t offerta = 0;
  std::uint64_t tenuta = 0;

  static RifiutoDellElenco mal_formato(ElencoMalFormato e) { return {Kind::MalFormato, e.detail}; }
  static RifiutoDellElenco firma_non_valida() { return {Kind::FirmaNonValida}; }
  static RifiutoDellElenco radice_sconosciuta() { return {Kind::RadiceSconosciuta}; }
  static RifiutoDellElenco non_piu_alta(std::uint64_t offerta, std::uint64_t tenuta) {
    return {Kind::NonPiuAlta, {}, offerta, tenuta};
  }
  static RifiutoDellElenco dimentica_revoca() { return {Kind::DimenticaRevoca}; }

  std::string text() const;

  bool operator==(const RifiutoDellElenco&) const = default;
};

struct Accolto {
  bool revoche_nuove = false;
  bool impronte_cambiate = false;

  bool operator==(const Accolto&) const = default;
};

class RegistroDeiNomi {
 public:
  const ElencoDeiNomi& base() const { return base_; }
  const ElencoDeiNomi& corrente() const { return corrente_; }
  // The whole frame of the accepted list as received; none while the base list is in force.
  const std::optional<Bytes>& firmati() const { return firmati_; }

 private:
  explicit RegistroDeiNomi(ElencoDeiNomi list) : base_(list), corrente_(std::move(list)) {}

  ElencoDeiNomi base_;
  ElencoDeiNomi corrente_;
  std::optional<Bytes> firmati_;

  friend RegistroDeiNomi registry_from_list(ElencoDeiNomi list);
  friend std::expected<Accolto, RifiutoDellElenco> accept_signed_name_list(RegistroDeiNomi&, ByteView,
                                                                          std::span<const RadiceDellElenco>);
};

struct SaluteDellElenco {
  std::uint64_t versione = 0;
  bool elenco_scaduto = false;
  bool congelato = false;
  std::vector<std::string> deleghe_scadute;
  std::vector<std::string> deleghe_da_rinnovare;

  bool operator==(const SaluteDellElenco&) const = default;
};

// The label followed directly by the body.
Bytes name_list_signed_bytes(ByteView body);
[[nodiscard]] std::expected<void, RifiutoDellElenco> verify_name_list_signatures(const ElencoFirmato& frame,
                                                                   std::span<const RadiceDellElenco> roots);
[[nodiscard]] std::expected<void, ElencoMalFormato> check_name_list(const ElencoDeiNomi& list);
// Decodes the body and applies the list's rules.
[[nodiscard]] std::expected<ElencoDeiNomi, ElencoMalFormato> read_name_list_body(ByteView body);

RegistroDeiNomi registry_from_list(ElencoDeiNomi list);
// Changes the registry only when the list is accepted.
[[nodiscard]] std::expected<Accolto, RifiutoDellElenco> accept_signed_name_list(RegistroDeiNomi& registry, ByteView bytes,
                                                                  std::span<const RadiceDellElenco> roots);
bool is_revoked(const RegistroDeiNomi& registry, const TipoDelega& tipo, ByteView impronta);
// Sorted, without repeats.
std::vector<Key32> pinned_fingerprints(const RegistroDeiNomi& registry);
SaluteDellElenco name_list_health(const RegistroDeiNomi& registry, std::uint64_t now_s);
ElencoDeiNomi builtin_name_list();

}  // namespace qv::protocol
