#pragma once
// The trust settings made from the signed list of service names, the failure chain through
// which a TLS refusal travels, and the verifier's own refusal of an undelegated key.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/fiducia/identita.hpp"

namespace qv::trasporto {

struct Fiducia {
  // Normal form, sorted by bytes, no repeats, no empty text.
  std::vector<std::string> nomi;
  // SHA-256 of delegated DER SubjectPublicKeyInfos, sorted, no repeats.
  std::vector<Key32> impronte;
  // DER certificates added to the standard verifier's anchors; none from a name list.
  std::vector<Bytes> radici_di_prova;

  bool operator==(const Fiducia&) const = default;
};

// Trailing dots removed, ASCII letters lower-cased; only dots gives the empty text.
std::string normalize_host_name(std::string_view nome);
bool is_trusted_name(const Fiducia& fiducia, std::string_view host);
Fiducia trust_from_name_list(const protocol::RegistroDeiNomi& registro);

// The debug form: names in full, fingerprints and certificates only counted.
std::string debug_form(const Fiducia& fiducia);

// The verifier's refusal of a pinned name whose key no admitted delegation covers.
struct ChiaveNonDelegata {
  static constexpr std::string_view kTesto = "la chiave del certificato non e coperta da una delega ammessa";
  bool operator==(const ChiaveNonDelegata&) const = default;
};

// A failure and the causes below it, as the connection reports it.
struct Guasto {
  enum class Kind {
    // The TLS layer refused the server's certificate; with the verifier's own error when the
    // refusal was of the kind "other reason".
    CertificatoNonValido,
    // An I/O failure; it may wrap a failure of its own below it.
    Io,
    Altro,
  };

  Kind kind = Kind::Altro;
  std::string testo;
  std::optional<ChiaveNonDelegata> chiave_non_delegata{};
  std::shared_ptr<const Guasto> interno{};
  std::shared_ptr<const Guasto> causa{};

  static Guasto certificato_non_valido(std::string testo) { return {Kind::CertificatoNonValido, std::move(testo)}; }
  static Guasto non_delegata() {
    return {Kind::CertificatoNonValido, std::string(ChiaveNonDelegata::kTesto), ChiaveNonDelegata{}};
  }
};

// Walks the failure and its causes, looking inside I/O failures too.
bool chain_has_undelegated_key(const Guasto& guasto);

}  // namespace qv::trasporto
