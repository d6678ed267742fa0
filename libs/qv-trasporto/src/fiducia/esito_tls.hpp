#pragma once
// What a connection tells the verifier and what the verifier leaves for the connection: the
// name it asked for, the clock, and the verifier's refusal when there was one.

#include <memory>
#include <optional>
#include <string>

#include <openssl/ssl.h>

#include "qv/esecuzione/orologio.hpp"
#include "qv/trasporto/fiducia/fiducia.hpp"

namespace qv::trasporto::detail {

struct EsitoTls {
  std::string server_name;
  std::shared_ptr<esecuzione::Orologio> orologio;
  std::optional<Guasto> rifiuto;
};

// Binds the record to the connection for the verifier's callback.
void lega_esito(SSL* ssl, EsitoTls* esito);

}  // namespace qv::trasporto::detail
