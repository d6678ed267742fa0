#pragma once
// An account made for the tests: its account key, one device per identity, the signed device
// list, and the signed requests its devices send.

#include <string>
#include <vector>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::servizio::prova {

struct DispositivoDiProva {
  Uuid id;
  SecretKey32 firma;
  protocol::IdentityPublic identita;
};

inline SecretKey32 seme_casuale() {
  SecretKey32 out;
  system_random().fill(out.mut());
  return out;
}

DispositivoDiProva nuovo_dispositivo();

struct AccountDiProva {
  protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  std::string nome_utente;
  // The first device's key is the account key.
  std::vector<DispositivoDiProva> dispositivi;
  protocol::SignedDeviceList elenco;

  explicit AccountDiProva(std::string nome, std::size_t quanti = 1);
  const Key32& chiave() const { return dispositivi.front().identita.verifying; }

  void firma_elenco(std::uint64_t epoca);

  void registra(Stato& stato) const;
};

}  // namespace qv::servizio::prova
