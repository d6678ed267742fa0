#pragma once
// The writer and signer of the signed list of service names: the side the client only reads.

#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/fiducia/identita_formato.hpp"

namespace qv::servizio {

// The body with its seven fields in order.
Bytes corpo_dell_elenco(const protocol::ElencoDeiNomi& elenco);
// The whole frame, signed by each root in turn.
Bytes firma_elenco(const protocol::ElencoDeiNomi& elenco, std::span<const SecretKey32> radici);

}  // namespace qv::servizio
