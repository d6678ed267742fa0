#pragma once
// The maker's end of the fault reports: an age X25519 identity made at start, whose recipient
// the program is given, and POST /v2/guasti, which takes a sealed envelope only in the form the
// client must send it. It holds no key of the client's: it checks the envelope's shape, not its
// content, and keeps each envelope with its headers for the test to open.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/servizio/richiesta.hpp"

namespace qv::servizio {

inline constexpr std::string_view kPercorsoDeiGuastiServito = "/v2/guasti";

struct BustaRicevuta {
  std::string corpo;
  std::vector<std::pair<std::string, std::string>> intestazioni;
};

class CasellaDeiGuasti {
 public:
  CasellaDeiGuasti();

  // "age1..." for the program's option.
  const std::string& destinatario() const { return destinatario_; }
  // The identity file's line "AGE-SECRET-KEY-1...", as `age -d -i` reads it.
  std::string identita() const;

  Risposta ricevi(const Richiesta& r);
  // The envelopes taken so far, oldest first; the mailbox is then empty.
  std::vector<BustaRicevuta> consegna();

 private:
  SecretKey32 segreto_;
  std::string destinatario_;
  mutable std::mutex m_;
  std::vector<BustaRicevuta> ricevute_;
};

// The refusal text of an envelope that is not what a client sends; none when it is.
std::optional<std::string> envelope_fault(const Richiesta& r);

}  // namespace qv::servizio
