#pragma once
// The test service on 127.0.0.1: HTTPS and the websocket /v1/ws with a certificate from a
// test CA made at start-up, and a signed list of service names that names it and delegates its
// TLS key. Serves until destroyed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv/servizio/stato.hpp"
#include "qv/servizio/turn.hpp"

namespace qv::servizio {

struct OpzioniServizio {
  Impostazioni stato;
  // Host names in the certificate and the name list; the certificate also names 127.0.0.1.
  std::vector<std::string> nomi_di_servizio = {"localhost"};
  std::string macchina = "principale";
  unsigned fili = 2;
  // 0 for a port the system picks.
  std::uint16_t porta = 0;
  // A TURN server of its own, which the ICE answers name; started with the service.
  bool turn = false;
};

class Servizio {
 public:
  explicit Servizio(OpzioniServizio opzioni = {});
  ~Servizio();
  Servizio(const Servizio&) = delete;
  Servizio& operator=(const Servizio&) = delete;

  Stato& stato();
  std::uint16_t porta() const;
  // "https://127.0.0.1:" and the port.
  std::string indirizzo() const;
  // A second port that serves the split view of the log (opened on first use).
  std::string indirizzo_della_vista_divisa();
  const std::string& ca_pem() const;
  // The key that signs the name list.
  Key32 chiave_dell_elenco() const;
  // SHA-256 of the TLS key's SubjectPublicKeyInfo, as the name list delegates it.
  Key32 impronta_tls() const;
  // The maker's fault-report recipient, "age1...".
  const std::string& destinatario_guasti();
  // None unless the options asked for it.
  const ServerTurn* turn() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::servizio
