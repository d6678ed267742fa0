#pragma once
// The records of a re-entry that the signed bytes of its requests cover.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"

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

// What shows that the user may take the account back.
struct ProvaDelRientro {
  // Through the recovery custodians.
  struct Recupero {
    BuonoCustode buono;
    // No initialiser, so that the variant can be default-made inside this struct; a
    // value-initialised form is zero all the same.
    Sig64 firma;

    bool operator==(const Recupero&) const = default;
  };
  // Approved by a device still in the account.
  struct Dispositivo {
    Cofirma cofirma;

    bool operator==(const Dispositivo&) const = default;
  };
  std::variant<Recupero, Dispositivo> value;

  bool operator==(const ProvaDelRientro&) const = default;
};

// The request that announces a new device taking the account back (POST /v1/rientro).
struct RientroRequest {
  IdentityAddress address;
  SignedDeviceList elenco;
  Uuid device;
  IdentityPublic identity;
  SignedPreKey signed_prekey;
  KemPreKey kem_last_resort;
  std::vector<KemPreKey> kem_one_time;
  std::vector<OneTimePreKey> one_time_prekeys;
  ProvaDelRientro prova;
  std::uint64_t at_ms = 0;
  Sig64 firma{};
  std::optional<RotazioneDelRientro> rotazione;

  bool operator==(const RientroRequest&) const = default;
};

// The service's answer: the epoch of the device list it now holds.
struct RientroResponse {
  std::uint64_t epoch = 0;
};

}  // namespace qv::protocol
