#pragma once
// The message commands' bench: a core whose engine is ada's only device on the test service,
// the states the commands take, a virtual clock for the desktop's own timing, and the shell
// that dispatches each call.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comandi/guscio_di_prova.hpp"
#include "nucleo/nucleo.hpp"
#include "viste/aperti.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/servizio.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {

// The uids of a reply's messages in its order.
std::vector<std::string> uids_in_order(const std::string& risposta);
// A PNG of this size as a row's attachment.
protocol::AttachmentRef foto_di_prova(std::uint64_t size, bool protetta = false);

struct ConClient : ::testing::Test {
  ConClient();
  ~ConClient() override;

  qv::client::Client& client();
  std::string chiama(std::string comando, std::string_view corpo) { return guscio.chiama(std::move(comando), corpo); }

  // A contact saved now; `richiesta` while it is a request the user has not accepted.
  protocol::Contact contatto(std::string username, std::uint8_t chiave, bool richiesta = false);
  void discrezione(const protocol::Contact& c, bool nascosta, bool bloccata);
  // A row of the chat whose audio attachment has these plaintext bytes.
  void voice_row(const protocol::Contact& c, std::string uid, bool uscente, std::string stato, ByteView audio,
                 std::uint64_t at_ms);
  static std::string testo(const protocol::Contact& c);
  // A group made through the command; its id.
  std::string nuovo_gruppo(std::string_view nome);
  // How many requests the service handled whose "METHOD path" is this.
  std::size_t viste(std::string_view richiesta);

  servizio::Servizio servizio;
  servizio::prova::AccountDiProva ada{"ada"};
  Cartella cartella;
  std::shared_ptr<esecuzione::OrologioVirtuale> orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  std::shared_ptr<Nucleo> nucleo;
  // The opened-files registry of the data folder, keyed like the store.
  std::shared_ptr<RegistroAperti> aperti;
  GuscioDiProva guscio;
};

}  // namespace qv::desktop::test
