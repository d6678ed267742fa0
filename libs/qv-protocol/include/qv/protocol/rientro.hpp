#pragma once
// The records of a re-entry that the signed bytes of its requests cover.

#include <cstdint>
#include <optional>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/catena.hpp"

namespace qv::protocol {

struct CustodiDellaRotazione {
  std::string tentativo;
  std::uint8_t assetto = 0;

  bool operator==(const CustodiDellaRotazione&) const = default;
};

// The account-key rotation that goes with a re-entry.
struct RotazioneDelRientro {
  AttoCatena atto;
  std::string deposito;
  std::optional<CustodiDellaRotazione> custodi;

  bool operator==(const RotazioneDelRientro&) const = default;
};

enum class ScopoBuono : std::uint8_t { Iscrizione, Valutazione };

// A custodian voucher issued by the service.
struct BuonoCustode {
  std::uint8_t custode = 0;
  std::string pseudonimo;
  ScopoBuono scopo = ScopoBuono::Iscrizione;
  std::uint64_t scade_ms = 0;
  std::string sessione;
  Sig64 firma{};

  bool operator==(const BuonoCustode&) const = default;
};

}  // namespace qv::protocol
