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

inline DispositivoDiProva nuovo_dispositivo() {
  DispositivoDiProva d{Uuid::random(), seme_casuale(), {}};
  d.identita.verifying = crypto::ed25519_public_from_seed(d.firma);
  d.identita.dh = crypto::x25519_public(seme_casuale());
  return d;
}

struct AccountDiProva {
  protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  std::string nome_utente;
  // The first device's key is the account key.
  std::vector<DispositivoDiProva> dispositivi;
  protocol::SignedDeviceList elenco;

  explicit AccountDiProva(std::string nome, std::size_t quanti = 1) : nome_utente(std::move(nome)) {
    for (std::size_t i = 0; i < quanti; ++i) dispositivi.push_back(nuovo_dispositivo());
    firma_elenco(1);
  }
  const Key32& chiave() const { return dispositivi.front().identita.verifying; }

  void firma_elenco(std::uint64_t epoca) {
    std::vector<protocol::DeviceEntry> voci;
    for (const auto& d : dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
    elenco = protocol::sign_device_list(indirizzo, epoca, std::move(voci), 1000 + epoca,
                                        dispositivi.front().firma);
  }

  void registra(Stato& stato) const {
    const auto ok = stato.crea_account({elenco, chiave(), nome_utente});
    if (!ok) throw std::runtime_error(ok.error());
  }
};

}  // namespace qv::servizio::prova
