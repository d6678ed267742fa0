#pragma once
// The driver's line protocol: reading a command, running it through the facade, and writing
// what the client answers and tells as single lines.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/eventi/eventi.hpp"

namespace qv::client {
class Client;
}

namespace qv::e2e {

struct Comando {
  std::string nome;
  // The rest of the line after the name and one space.
  std::string resto;
};

Comando leggi_comando(std::string_view linea);
// The next word of the arguments, taken off them.
std::string parola(std::string& argomenti);
// One line, "ok <name> ..." or "errore <name> <code> <text>"; a history is written row by row
// before it.
std::string esegui(client::Client& client, const Comando& comando);
std::string riga_dell_evento(const client::ClientEvent& evento);
std::string testo_dell_errore(const client::ClientError& e);
// The next word, the contact a command goes to: a user name as it stands; an address as the
// conversation list names that contact, as the interface sends to a contact that an invite
// without a user name made. An address the list lacks stays as it is, for the command to refuse.
std::string destinatario(client::Client& client, std::string& argomenti);
// The wall clock in milliseconds since the epoch, as the commands give it to the engine.
std::uint64_t adesso_ms();

// Whole lines on stdout, from any thread, each flushed at once.
class Uscita {
 public:
  void riga(const std::string& testo);

 private:
  std::mutex m_;
};

}  // namespace qv::e2e
