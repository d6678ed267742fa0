/*
 * Connects the tests to the service over HTTPS and publishes one device's prekeys there. The
 * constructor needs the service member to be declared before the client, because the client is
 * built from the address and CA that the running service reports. pubblica then drives the upload
 * to its end on the shared io_context.
 */
#include "servizio_vero.hpp"

namespace qv::trasporto::prova {

std::unique_ptr<NetClient> client_per(const std::string& indirizzo, const std::string& ca_pem) {
  auto orologio = esecuzione::orologio_di_sistema();
  ImpostazioniDelClient imp{
      NameRotation{{}, {}, {indirizzo}, indirizzo, {}, false},
      protocol::registry_from_list(protocol::ElencoDeiNomi{}),
      {},
      std::nullopt,
      false,
      orologio,
      [orologio, ca_pem](const Fiducia&) { return new_https_client(Fiducia{{}, {}, der_of_pem(ca_pem)}, orologio); },
  };
  return std::move(*NetClient::create(std::move(imp)));
}

ServizioVero::ServizioVero() : client(client_per(servizio.indirizzo(), servizio.ca_pem())) {}

ServizioVero::~ServizioVero() = default;

std::expected<protocol::KeyCountResponse, ErroreApi> ServizioVero::pubblica(
    NetClient& c, const servizio::prova::AccountDiProva& a, std::size_t i) {
  const auto& d = a.dispositivi[i];
  auto kem = protocol::make_kem_prekey(system_random(), 7, a.indirizzo, d.id, d.firma).prekey;
  // Cleared so that this KEM key goes up as the one-time partner of the X25519 key, both under id
  // 7.
  kem.last_resort = false;
  auto richiesta = build_key_upload(d.firma, a.indirizzo, d.id,
                                    {{7, crypto::x25519_public(servizio::prova::seme_casuale())}}, {kem});
  richiesta.signed_prekey = protocol::make_signed_prekey(system_random(), 1, a.indirizzo, d.id, d.firma).prekey;
  richiesta.kem_last_resort = protocol::make_kem_prekey(system_random(), 4294967295u, a.indirizzo, d.id, d.firma).prekey;
  return corri(upload_prekeys(c, richiesta));
}

}  // namespace qv::trasporto::prova
