/*
 * Runs a desktop core against a test service in the same process and drives it through the shell's
 * commands. The core and the service read one virtual clock, and when the core sleeps it moves
 * that clock, so waits take no real time. Linking passes a text from the PC to the account's first
 * device and then completes on the PC. A linked folder can also be left on disk for a second run
 * of this binary, and small helpers read the JSON replies.
 */
#include "comandi/con_servizio.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <spawn.h>

#include "custodia/apertura.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"
#include "qv/test/test_ca.hpp"
#include "sistema/dpapi.hpp"
#include "sistema/tpm.hpp"

extern char** environ;

namespace qv::desktop::test {
namespace {

namespace json = protocol::json;

std::uint64_t real_now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

// The lambda keeps its own share of the clock, so the service can read it for as long as it holds
// the options.
servizio::OpzioniServizio on_clock(const std::shared_ptr<esecuzione::OrologioVirtuale>& orologio) {
  servizio::OpzioniServizio opzioni;
  opzioni.stato.orologio_ms = [orologio] { return orologio->unix_ms(); };
  return opzioni;
}

std::shared_ptr<esecuzione::OrologioVirtuale> clock_from_now() {
  return std::make_shared<esecuzione::OrologioVirtuale>(real_now_ms());
}

std::shared_ptr<Nucleo> open_pc(const std::filesystem::path& cartella, const std::string& servizio,
                                const std::string& ca_pem, std::shared_ptr<esecuzione::OrologioVirtuale> orologio) {
  const auto percorsi = Percorsi::data_folder_layout(cartella / "dati");
  std::filesystem::create_directories(percorsi.cartella);
  Piattaforma p;
  p.tpm = std::make_shared<TpmSostituto>(cartella);
  p.dpapi = std::make_shared<DpapiSostituto>(cartella);
  p.orologio = orologio;
  const auto autorita = qv::test::der_of_pem(ca_pem);
  // Trusts the first certificate of the PEM text, which must therefore hold at least one.
  p.apri_client = client_opener_trusting(Bytes(autorita.front().begin(), autorita.front().end()));
  // Sleeping advances the shared clock by the same length, so the service sees that time pass too.
  p.dormi = [o = orologio](esecuzione::Durata d) { o->avanza(d); };
  return open_archive_at_start(percorsi, {servizio, "", "", "", 0}, std::move(p));
}

// The clock is declared before the service, which reads it. The core is opened in the body because
// it needs the service's address and the folder, both ready by then.
ConServizio::ConServizio() : orologio(clock_from_now()), servizio(on_clock(orologio)) {
  nucleo = open_pc(cartella.path(), servizio.indirizzo(), servizio.ca_pem(), orologio);
  guscio.stati.gestisci(nucleo);
}

ConServizio::~ConServizio() = default;

json::Value ConServizio::ok(std::string comando, std::string_view corpo) {
  const auto risposta = chiama(comando, corpo);
  EXPECT_TRUE(risposta.starts_with("ok {\"ok\":")) << comando << ": " << risposta;
  // A refusal has no JSON to parse, so the result is an empty value; the failure is already
  // recorded above and the test goes on.
  if (!risposta.starts_with("ok ")) return {};
  auto valore = json::parse_value(std::string_view(risposta).substr(3), json::ValueForm::Parsed);
  return valore ? membro(*valore, "ok") : json::Value{};
}

pid_t run_disabled_case(const std::string& caso, const std::vector<std::pair<std::string, std::string>>& variabili) {
  std::vector<std::string> argomenti = {"/proc/self/exe", "--gtest_filter=" + caso, "--gtest_also_run_disabled_tests"};
  // These pointers lead into the strings of `argomenti`, which must stay alive and unchanged until
  // the spawn; the list ends with a null.
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (const auto& [nome, valore] : variabili) {
    if (setenv(nome.c_str(), valore.c_str(), 1) != 0) return 0;
  }
  pid_t figlio = 0;
  const int avviato = posix_spawn(&figlio, "/proc/self/exe", nullptr, nullptr, argv.data(), environ);
  // The child received its copy of the environment at the spawn, so removing the variables here
  // does not affect it.
  for (const auto& v : variabili) unsetenv(v.first.c_str());
  return avviato == 0 ? figlio : 0;
}

std::string ConServizio::collega() { return link_through_commands(guscio, primo); }

std::string link_through_commands(GuscioDiProva& guscio, servizio::PrimoDispositivo& primo) {
  const auto valore = [&](std::string comando) {
    const auto risposta = guscio.chiama(comando, "{}");
    // `substr` throws when the start is past the end, so a reply shorter than three characters is
    // cut at its own length and fails as unreadable JSON.
    auto letto = json::parse_value(std::string_view(risposta).substr(std::min<std::size_t>(3, risposta.size())));
    EXPECT_TRUE(letto) << risposta;
    return letto ? testo(membro(*letto, "ok")) : std::string();
  };
  auto id = primo.collega(valore("qv_client_prepare_device_link"));
  EXPECT_TRUE(id) << (id ? "" : id.error());
  return valore("qv_client_complete_device_link");
}

void link_pc_and_close(const std::filesystem::path& cartella, servizio::Servizio& servizio,
                       servizio::PrimoDispositivo& primo, std::shared_ptr<esecuzione::OrologioVirtuale> orologio,
                       const std::function<void(Nucleo&)>& prima_di_chiudere) {
  {
    auto nucleo = open_pc(cartella, servizio.indirizzo(), servizio.ca_pem(), std::move(orologio));
    GuscioDiProva guscio;
    guscio.stati.gestisci(nucleo);
    // A fatal check leaves just this function, so on failure the certificate is not written.
    ASSERT_FALSE(link_through_commands(guscio, primo).empty());
    if (prima_di_chiudere) prima_di_chiudere(*nucleo);
  }
  write_file(cartella / "ca.pem", as_bytes(servizio.ca_pem()));
}

qv::client::Client& ConServizio::client() { return *(*nucleo->nucleo_client())->client(); }

std::string ConServizio::usa_invito(const std::string& digest) {
  const auto corpo = json::to_json(protocol::UsaInvitoRequest{primo.indirizzo(), digest});
  // Hands the request straight to the service's state, without a connection; the result is the
  // status, a space and the body.
  const auto risposta = servizio.stato().gestisci({"POST", "/v1/access/invito/usa", "", {}, corpo});
  return std::to_string(risposta.stato) + " " + risposta.corpo;
}

const json::Value& membro(const json::Value& oggetto, std::string_view chiave) {
  // Gives the function something lasting to refer to when the member is absent. Otherwise the
  // result points into `oggetto`, which must outlive it.
  static const json::Value nulla;
  if (const auto* membri = oggetto.get_if<json::Value::Object>()) {
    for (const auto& m : *membri) {
      if (m.key == chiave) return m.value;
    }
  }
  return nulla;
}

std::string testo(const json::Value& valore) {
  const auto* t = valore.get_if<std::string>();
  // A value that is not a string gives the same empty text as an empty string.
  return t ? *t : std::string();
}

}  // namespace qv::desktop::test
