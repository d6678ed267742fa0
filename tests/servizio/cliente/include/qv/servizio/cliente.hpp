#pragma once
// A plain HTTPS and websocket client for the tests and benchmarks, verifying the service
// against the test CA the standard way.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv/servizio/richiesta.hpp"

namespace qv::servizio::prova {

using Intestazioni = std::vector<std::pair<std::string, std::string>>;

// One connection per request, or one kept open for all of them.
class Cliente {
 public:
  Cliente(const std::string& ca_pem, std::uint16_t porta, bool tieni_aperta = false);
  ~Cliente();
  Risposta chiedi(const std::string& metodo, const std::string& destinazione, const std::string& corpo = "",
                  const Intestazioni& intestazioni = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class PresaDiProva {
 public:
  PresaDiProva(const std::string& ca_pem, std::uint16_t porta);
  ~PresaDiProva();
  std::string leggi();
  void scrivi(const std::string& testo);
  // False when the service closed the socket.
  bool aperta();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::servizio::prova
