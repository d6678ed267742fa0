/*
 * Builds accounts with random device keys, signs their device list with the first device's key and
 * registers them in the service's state. A change to the devices shows in the list only after
 * signing again.
 */
#include "qv/servizio/account_di_prova.hpp"

#include <stdexcept>

namespace qv::servizio::prova {

DispositivoDiProva nuovo_dispositivo() {
  DispositivoDiProva d{Uuid::random(), seme_casuale(), {}};
  d.identita.verifying = crypto::ed25519_public_from_seed(d.firma);
  // The secret seed is dropped here: only the public half of dh is kept.
  d.identita.dh = crypto::x25519_public(seme_casuale());
  return d;
}

// At least one device is needed, since signing takes the first one.
AccountDiProva::AccountDiProva(std::string nome, std::size_t quanti) : nome_utente(std::move(nome)) {
  for (std::size_t i = 0; i < quanti; ++i) dispositivi.push_back(nuovo_dispositivo());
  firma_elenco(1);
}

void AccountDiProva::firma_elenco(std::uint64_t epoca) {
  std::vector<protocol::DeviceEntry> voci;
  for (const auto& d : dispositivi) voci.push_back({d.id, d.identita, "prova", 1000, std::nullopt, 0, 0});
  elenco = protocol::sign_device_list(indirizzo, epoca, std::move(voci), 1000 + epoca,
                                      dispositivi.front().firma);
}

void AccountDiProva::registra(Stato& stato) const {
  const auto ok = stato.crea_account({elenco, chiave(), nome_utente});
  if (!ok) throw std::runtime_error(ok.error());
}

}  // namespace qv::servizio::prova
