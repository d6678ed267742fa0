#include "qv/servizio/elenco_nomi.hpp"

#include <vector>

#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/test/name_list_builder.hpp"

namespace qv::servizio {

// The bytes are those the tests build by hand, so that the service and the tests agree on one
// writer that the client's reader never shares.
Bytes corpo_dell_elenco(const protocol::ElencoDeiNomi& elenco) { return protocol::test::body(elenco); }

Bytes firma_elenco(const protocol::ElencoDeiNomi& elenco, std::span<const SecretKey32> radici) {
  const Bytes corpo = corpo_dell_elenco(elenco);
  const Bytes firmati = protocol::name_list_signed_bytes(corpo);
  std::vector<protocol::FirmaDellElenco> firme;
  for (const auto& radice : radici) {
    firme.push_back({crypto::ed25519_public_from_seed(radice), crypto::ed25519_sign(radice, firmati)});
  }
  return protocol::test::frame(corpo, firme);
}

}  // namespace qv::servizio
