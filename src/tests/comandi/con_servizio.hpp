#pragma once
// A PC whose core runs on the test service and is reached only through the commands, the
// account's first device that links it, and one clock for the PC and the service, which starts
// at the real time and moves only when the test moves it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "comandi/guscio_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/client.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/json/value.hpp"
#include "qv/servizio/primo_dispositivo.hpp"
#include "qv/servizio/servizio.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {

servizio::OpzioniServizio on_clock(const std::shared_ptr<esecuzione::OrologioVirtuale>& orologio);
std::shared_ptr<esecuzione::OrologioVirtuale> clock_from_now();
// The core of a PC whose data folder is `cartella`/dati, opened as at the program's start.
std::shared_ptr<Nucleo> open_pc(const std::filesystem::path& cartella, const std::string& servizio,
                                const std::string& ca_pem, std::shared_ptr<esecuzione::OrologioVirtuale> orologio);

struct ConServizio : ::testing::Test {
  ConServizio();
  ~ConServizio() override;

  // The reply as the shell shows it: "ok " and the JSON text, or "rifiuto " and the text.
  std::string chiama(std::string comando, std::string_view corpo = "{}") { return guscio.chiama(std::move(comando), corpo); }
  // The member "ok" of the reply; the test fails without one.
  protocol::json::Value ok(std::string comando, std::string_view corpo = "{}");
  // Links this PC to the first device's account through the commands: the account address.
  std::string collega();
  qv::client::Client& client();
  // What the service answers a client that presents the key of this digest, as its holder would.
  std::string usa_invito(const std::string& digest);

  std::shared_ptr<esecuzione::OrologioVirtuale> orologio;
  servizio::Servizio servizio;
  servizio::PrimoDispositivo primo{servizio.stato(), "ada"};
  Cartella cartella;
  std::shared_ptr<Nucleo> nucleo;
  GuscioDiProva guscio;
};

// This test binary started again to run only the disabled case `caso` (Suite.Case), with these
// variables set for it alone: its process id, or 0 when it did not start.
pid_t run_disabled_case(const std::string& caso, const std::vector<std::pair<std::string, std::string>>& variabili);

// The account address once linked.
std::string link_through_commands(GuscioDiProva& guscio, servizio::PrimoDispositivo& primo);

// A PC linked to `primo` through the commands in `cartella`, then closed, with the service's
// certificate beside it, as a run of this binary started by `run_disabled_case` expects;
// `prima_di_chiudere` runs on the open core once it is linked. Check for a fatal failure after.
void link_pc_and_close(const std::filesystem::path& cartella, servizio::Servizio& servizio,
                       servizio::PrimoDispositivo& primo, std::shared_ptr<esecuzione::OrologioVirtuale> orologio,
                       const std::function<void(Nucleo&)>& prima_di_chiudere = {});

// The member of an object, or null.
const protocol::json::Value& membro(const protocol::json::Value& oggetto, std::string_view chiave);
std::string testo(const protocol::json::Value& valore);

}  // namespace qv::desktop::test
