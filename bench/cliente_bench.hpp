#pragma once
// What the benchmarks that drive a client against the in-process test service share: the
// client opened on the service's address, trusting its certificate.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "qv/client/client.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"

namespace qv::bench {

// On `database` when given, in memory otherwise; any failure ends the program.
inline client::Client client_of_service(servizio::Servizio& servizio, std::optional<std::filesystem::path> database) {
  const std::string ca = servizio.ca_pem();
  client::ClientServices s;
  s.https = [ca](const trasporto::Fiducia&) {
    return trasporto::new_https_client(trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)},
                                       esecuzione::orologio_di_sistema());
  };
  client::ClientConfig config;
  config.service_base_url = servizio.indirizzo();
  config.database_path = std::move(database);
  Key32 k;
  k.fill(7);
  auto opened = client::open_client(std::move(config), SecretKey32(k), std::move(s));
  if (!opened) std::abort();
  return std::move(*opened);
}

}  // namespace qv::bench
