#pragma once
// A PC whose archive key is held as the program holds it (the TPM and DPAPI stand-ins, the
// envelope, the wrong-attempt counter), its engine on the test service, one virtual clock for
// both, and a shell that can be started again over the same data folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "comandi/guscio_di_prova.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/servizio/servizio.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {

struct PcConPassphrase : ::testing::Test {
  PcConPassphrase();
  ~PcConPassphrase() override;

  // The program closed and started again: a new core and shell over the same folder.
  void riavvia();
  std::string chiama(std::string comando, std::string_view corpo = "{}") { return guscio->chiama(std::move(comando), corpo); }
  // The raw JSON text of a member anywhere in the reply, as it stands after "key":.
  static std::string campo(std::string_view risposta, std::string_view chiave);
  std::string esito(std::string comando, std::string_view corpo) { return campo(chiama(std::move(comando), corpo), "esito"); }
  std::string imposta(std::string_view attuale, std::string_view nuova);
  std::string apri(std::string_view passphrase);
  qv::client::Client& client();
  // A contact of the engine with a key; hidden and locked as asked.
  protocol::Contact contatto(std::string username, std::uint8_t chiave, bool nascosta, bool bloccata,
                             std::optional<std::uint64_t> ripristinata = std::nullopt);
  static std::string peer(const protocol::Contact& c);

  std::shared_ptr<esecuzione::OrologioVirtuale> orologio;
  servizio::Servizio servizio;
  Cartella cartella;
  std::shared_ptr<Nucleo> nucleo;
  std::unique_ptr<GuscioDiProva> guscio;
};

}  // namespace qv::desktop::test
