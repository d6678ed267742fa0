#pragma once
// The admin endpoint of the tests, under /prova/: each control of Controlli, and the split
// view of the log, by POST with its arguments in the query.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qv/servizio/primo_dispositivo.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::servizio {

// The accounts made by /prova/account, each with its primary device, which /prova/collega
// uses to link a client from its device-link code.
class PrimiDiProva {
 public:
  explicit PrimiDiProva(Stato& stato) : stato_(stato) {}
  // The account's address as text.
  [[nodiscard]] std::expected<std::string, std::string> crea(const std::string& nome_utente);
  // An invite to the account as its own device writes one: no expiry, no access key.
  [[nodiscard]] std::expected<std::string, std::string> invito(const std::string& nome_utente);
  [[nodiscard]] std::expected<Uuid, std::string> collega(const std::string& nome_utente, std::string_view codice);
  [[nodiscard]] std::expected<void, std::string> revoca_il_primo(const std::string& nome_utente);
  [[nodiscard]] std::expected<void, std::string> firma_capacita(const std::string& nome_utente, const Uuid& dispositivo,
                                                                std::uint64_t capacita);

 private:
  Stato& stato_;
  // Held while a device asks the state, never taken under the state's own mutex.
  std::mutex m_;
  std::map<std::string, std::unique_ptr<PrimoDispositivo>> primi_;
};

Risposta gestisci_prova(Stato& stato, const Richiesta& richiesta);

}  // namespace qv::servizio
