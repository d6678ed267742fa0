#pragma once
// Client processes of ada's one device sharing one data folder, on a clock the test sets, their
// requests going to the test service; and a group this device made there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "prova_client.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "servizio_vero.hpp"

namespace qv::client::gruppi::test {

using client::test::OrologioDiProva;
using client::test::TemporaryFolder;

// The participant as the engine's store last saved it.
std::unique_ptr<MlsParticipant> partecipante_salvato(Engine& engine);

struct ProcessiSulloStessoMagazzino : testing::Test {
  ProcessiSulloStessoMagazzino();
  ~ProcessiSulloStessoMagazzino() override;

  // A new client process on the shared data folder.
  std::unique_ptr<Client> processo();

  template <class T>
  static T corri(Client& p, boost::asio::awaitable<T> lavoro) {
    return esecuzione::block_on(p.runtime(), std::move(lavoro));
  }

  std::unique_ptr<MlsParticipant> partecipante(Client& p);
  // A group made by this device, stored with its record; its id as text.
  std::string gruppo_nuovo(Client& p, std::string nome);
  mls::GroupHandle carica(MlsParticipant& partecipante, const std::string& group_id);

  TemporaryFolder cartella;
  trasporto::prova::ServizioVero s;
  servizio::prova::AccountDiProva ada{"ada"};
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  bool identita_salvata = false;
};

}  // namespace qv::client::gruppi::test
