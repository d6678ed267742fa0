#pragma once
// A client that is ada's only device, on a clock the test sets, its requests going to the
// test service, which checks each signature against ada's account.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "prova_client.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/media.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "servizio_vero.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

struct ServizioTest : testing::Test {
  ServizioTest();
  explicit ServizioTest(ClientConfig config);
  ~ServizioTest() override;

  Engine& engine() { return test_engine(*client); }
  const SecretKey32& firma() const { return ada.dispositivi[0].firma; }

  protocol::Contact contatto(std::string username, std::uint8_t chiave) {
    return contatto_salvato(engine(), std::move(username), chiave, orologio->ms.load());
  }

  // A picture for bea goes up to the service; its local copy is left only when asked for. The
  // engine needs its media folder.
  protocol::AttachmentRef caricata(const Bytes& dati, bool copia_locale = false);

  // How many requests the service handled whose "METHOD path" is this.
  std::size_t viste(std::string_view richiesta);

  trasporto::prova::ServizioVero s;
  servizio::prova::AccountDiProva ada{"ada"};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  std::optional<Client> client;
};

}  // namespace qv::client::test
