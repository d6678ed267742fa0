#pragma once
// A client without the service, on a clock the test moves.

#include <memory>

#include "prova_client.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

struct ClientSullOrologio {
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  Client client = apri(config_di_prova(), [this] {
    ClientServices services;
    services.orologio = orologio;
    return services;
  }());

  Engine& engine() { return test_engine(client); }
};

}  // namespace qv::client::test
