#pragma once
// A plain HTTPS and websocket client for the tests, verifying the service against the test CA
// the standard way.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv/servizio/richiesta.hpp"

namespace qv::servizio::prova {

using Intestazioni = std::vector<std::pair<std::string, std::string>>;

class Cliente {
 public:
  Cliente(std::string ca_pem, std::uint16_t porta);
  Risposta chiedi(const std::string& metodo, const std::string& destinazione, const std::string& corpo = "",
                  const Intestazioni& intestazioni = {});

 private:
  std::string ca_pem_;
  std::uint16_t porta_;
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
