/*
 * Runs the service and client programs and turns the lines they print into values that tests
 * compare. At its start the service prints its addresses, its list key and its certificate; avvia
 * parses them, and riapri passes them on each client's command line, so the service must be up
 * before a client. A client command goes through chiedi, which waits for the answer bearing its
 * name, and fai adds the check for success and strips the prefix. Events are sought in the same
 * list of lines, from an index the caller chooses.
 */
#include "scena.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/cliente.hpp"

namespace qv::e2e {

namespace fs = std::filesystem;

std::string campo(const std::string& riga, std::string_view nome) {
  // The leading space and the "=" make the whole name match: in "evento ricevuto peer=ab
  // corpo=ciao", "peer" gives "ab". For a last field the second find gives npos, and substr takes
  // the rest.
  const std::string chiave = " " + std::string(nome) + "=";
  const auto inizio = riga.find(chiave);
  if (inizio == std::string::npos) return {};
  const auto da = inizio + chiave.size();
  return riga.substr(da, riga.find(' ', da) - da);
}

std::string corpo(const std::string& riga) {
  const auto inizio = riga.find(" corpo=");
  return inizio == std::string::npos ? std::string() : riga.substr(inizio + 7);
}

ServizioAvviato::ServizioAvviato(fs::path cartella, bool archivio)
    : archivio_(archivio), cartella_(std::move(cartella)) {
  avvia(std::nullopt);
}

ServizioAvviato::~ServizioAvviato() {
  if (p_) p_->segnala(SIGTERM);
}

void ServizioAvviato::riavvia() {
  EXPECT_TRUE(archivio_) << "a service without its file forgets everything at a restart";
  // The old program has ended before the new one starts, so the file and the port are no longer
  // held by it; the reset also runs the checks on how it ended. Passing porta_ keeps the address
  // clients already have.
  ferma();
  p_.reset();
  avvia(porta_);
}

void ServizioAvviato::avvia(std::optional<std::uint16_t> porta) {
  fs::create_directories(cartella_);
  indirizzo_.clear();
  // Must be empty before the parsing below, which adds every line once ca_pem_ holds something:
  // text left from an earlier start would draw the new address lines into the certificate.
  ca_pem_.clear();
  std::vector<std::string> argomenti{QV_SERVIZIO_PROGRAMMA};
  if (archivio_) {
    argomenti.push_back("--archivio");
    argomenti.push_back((cartella_ / "servizio.db").string());
  }
  if (porta) {
    argomenti.push_back("--porta");
    argomenti.push_back(std::to_string(*porta));
  }
  p_.emplace(std::move(argomenti), cartella_ / "servizio.err");
  // The certificate's end line closes the presentation; values printed after it would not be read.
  const auto fine = p_->aspetta(0, [](const std::string& r) { return r.starts_with("-----END"); }, kAlPiu);
  if (!fine) throw std::runtime_error("il servizio non si e' presentato");
  for (std::size_t i = 0; i <= *fine; ++i) {
    const std::string r = p_->riga(i);
    if (r.starts_with("indirizzo=")) indirizzo_ = r.substr(10);
    if (r.starts_with("vista_divisa=")) vista_divisa_ = r.substr(13);
    if (r.starts_with("chiave_elenco=")) chiave_elenco_ = r.substr(14);
    if (r.starts_with("-----BEGIN") || !ca_pem_.empty()) ca_pem_ += r + "\n";
  }
  // Takes what follows the last colon, as a scheme before the host would bring a colon of its own:
  // "host:8443" gives 8443.
  porta_ = static_cast<std::uint16_t>(std::stoul(indirizzo_.substr(indirizzo_.rfind(':') + 1)));
  ca_file_ = cartella_ / "ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before any
  // client is given its path.
  std::ofstream(ca_file_) << ca_pem_;
}

std::string ServizioAvviato::controllo(const std::string& percorso) {
  servizio::prova::Cliente http(ca_pem_, porta_);
  const auto r = http.chiedi("POST", percorso);
  EXPECT_EQ(r.stato, 200u) << percorso << ": " << r.corpo;
  return r.corpo;
}

std::uint64_t ServizioAvviato::messaggi_presi(const std::string& utente, const std::string& dispositivo) {
  return std::stoull(controllo("/prova/messaggi-presi?utente=" + utente + "&dispositivo=" + dispositivo));
}

std::uint64_t ServizioAvviato::in_casella(const std::string& utente, const std::string& dispositivo) {
  return std::stoull(controllo("/prova/in-casella?utente=" + utente + "&dispositivo=" + dispositivo));
}

std::string ServizioAvviato::crea_account(const std::string& utente) {
  const std::string testo = controllo("/prova/account?utente=" + utente);
  // A JSON text of plain characters.
  return testo.size() >= 2 ? testo.substr(1, testo.size() - 2) : testo;
}

std::uint64_t ServizioAvviato::dimensione_registro() {
  servizio::prova::Cliente http(ca_pem_, porta_);
  // Only new_size is used, as the log's present size; the proof itself is not verified here.
  const auto r = http.chiedi("GET", "/v1/kt/consistency?old_size=1");
  EXPECT_EQ(r.stato, 200u) << r.corpo;
  const auto risposta = protocol::json::from_json<protocol::KtConsistencyResponse>(r.corpo);
  EXPECT_TRUE(risposta) << r.corpo;
  return risposta ? risposta->proof.new_size : 0;
}

void ServizioAvviato::ferma() {
  p_->segnala(SIGTERM);
  p_->attendi_fine();
}

std::vector<std::string> righe_della_storia(const std::string& storia) {
  std::vector<std::string> out;
  std::istringstream righe(storia);
  for (std::string r; std::getline(righe, r);) {
    if (r.starts_with("riga ")) out.push_back(r);
  }
  return out;
}

std::optional<std::string> riga_con(const std::string& storia, const std::string& testo) {
  for (auto& r : righe_della_storia(storia)) {
    // With several rows of the same body, the first one is returned.
    if (corpo(r) == testo) return std::move(r);
  }
  return std::nullopt;
}

Guidato::Guidato(const ServizioAvviato& servizio, fs::path cartella, bool sulla_vista_divisa)
    : servizio_(servizio), cartella_(std::move(cartella)), sulla_vista_divisa_(sulla_vista_divisa) {
  riapri();
}

Guidato::~Guidato() {
  stampa_se_fallito();
}

void Guidato::stampa_se_fallito() {
  if (!::testing::Test::HasFailure() || !p_) return;
  // The marks tell the sources apart: "<" for earlier runs, ":" for the present one and "!" for
  // the error file, which holds every run since it is appended to.
  for (const auto& r : prima_) std::cout << cartella_.filename().string() << "< " << r << "\n";
  for (const auto& r : p_->tutte()) std::cout << cartella_.filename().string() << ": " << r << "\n";
  std::ifstream errori(cartella_ / "cliente.err");
  for (std::string r; std::getline(errori, r);) std::cout << cartella_.filename().string() << "! " << r << "\n";
}

void Guidato::conserva_le_righe() {
  // Up to the end of its output, which outlives the program in the pipe.
  p_->aspetta(0, [](const std::string&) { return false; }, kAlPiu);
  const auto righe = p_->tutte();
  // The next run's list starts empty, so an index taken before a restart means nothing after it.
  prima_.insert(prima_.end(), righe.begin(), righe.end());
  p_.reset();
}

void Guidato::chiudi() {
  p_->chiudi();
  conserva_le_righe();
}

void Guidato::uccidi() {
  // Sent through segnala, so that the death by SIGKILL counts as expected when the process is
  // checked.
  p_->segnala(SIGKILL);
  p_->attendi_fine();
  conserva_le_righe();
}

// Reads every setting afresh, which is why the usa_ methods act from the next start; an unset
// option is left off the command line. Call it after chiudi or uccidi: with a run still in p_,
// emplace would end it without its lines reaching prima_.
void Guidato::riapri() {
  fs::create_directories(cartella_);
  const std::string& indirizzo =
      sulla_vista_divisa_ ? servizio_.indirizzo_della_vista_divisa() : servizio_.indirizzo();
  std::vector<std::string> argomenti{QV_E2E_CLIENTE, "--servizio", indirizzo, "--ca", servizio_.ca_file().string(),
                                     "--cartella", cartella_.string(), "--chiave-elenco",
                                     chiave_elenco_.value_or(servizio_.chiave_dell_elenco())};
  if (vicini_) {
    argomenti.push_back("--vicini");
    argomenti.push_back(vicini_->string());
  }
  if (trattenuta_) {
    argomenti.push_back("--trattenuta-diretta");
    argomenti.push_back(std::to_string(trattenuta_->count()));
  }
  if (attesa_ricevuta_) {
    argomenti.push_back("--attesa-ricevuta-diretta");
    argomenti.push_back(std::to_string(attesa_ricevuta_->count()));
  }
  p_.emplace(std::move(argomenti), cartella_ / "cliente.err");
  EXPECT_TRUE(p_->aspetta(0, [](const std::string& r) { return r == "pronto"; }, kAlPiu)) << "il cliente non parte";
}

std::string Guidato::chiedi(const std::string& comando) {
  const std::string nome = comando.substr(0, comando.find(' '));
  // Taken before the command is written, so an answer to an earlier command of the same name is
  // not mistaken for this one, and a quick answer is not missed.
  const std::size_t da = p_->righe();
  p_->scrivi(comando);
  const auto i = p_->aspetta(
      da, [&](const std::string& r) { return r.starts_with("ok " + nome) || r.starts_with("errore " + nome); },
      kAlPiu);
  // A made-up error line lets fai report a missing answer just as it reports a refused command.
  if (!i) return "errore " + nome + " nessuna_risposta";
  // A history's rows come just before its answer, printed with it.
  std::string righe;
  // Walks back from the answer while the lines are rows, never before da, and puts each in front
  // to keep their order: "riga A", "riga B", "ok storia" come back in that order. Any other line,
  // such as an event, stops the walk.
  for (std::size_t j = *i; j > da && p_->riga(j - 1).starts_with("riga "); --j) righe = p_->riga(j - 1) + "\n" + righe;
  return righe + p_->riga(*i);
}

std::string Guidato::fai(const std::string& comando) {
  const std::string blocco = chiedi(comando);
  const auto a_capo = blocco.rfind('\n');
  const std::string righe = a_capo == std::string::npos ? std::string() : blocco.substr(0, a_capo + 1);
  const std::string risposta = a_capo == std::string::npos ? blocco : blocco.substr(a_capo + 1);
  const std::string nome = comando.substr(0, comando.find(' '));
  EXPECT_TRUE(risposta.starts_with("ok ")) << comando << " -> " << risposta;
  // The 4 covers "ok " and the space after the name: for "ok invito abc" the cut is at 6 + 4 = 10,
  // leaving "abc". A bare "ok avvia" has 8 characters, fewer than 5 + 4, and gives an empty text.
  return righe + (risposta.size() > nome.size() + 4 ? risposta.substr(nome.size() + 4) : std::string());
}

std::optional<std::string> Guidato::evento(std::string_view tipo, std::vector<std::string> contiene, std::size_t da) {
  const std::string inizio = "evento " + std::string(tipo) + " ";
  // Nothing is consumed: repeated with the same da, the call finds the same line again. To wait
  // for a new event, take righe() before causing it, as avvia does.
  const auto i = p_->aspetta(
      da,
      [&](const std::string& r) {
        // The added space lets an event without fields match, while inicio's closing space keeps a
        // type from matching a longer one that begins with it.
        if (!(r + " ").starts_with(inizio)) return false;
        for (const auto& c : contiene) {
          if (r.find(c) == std::string::npos) return false;
        }
        return true;
      },
      kAlPiu);
  if (!i) return std::nullopt;
  return p_->riga(*i);
}

std::size_t Guidato::conta(std::string_view tipo, std::string contiene, std::size_t quante, std::size_t da,
                           std::chrono::seconds entro) {
  const std::string inizio = "evento " + std::string(tipo) + " ";
  return p_->aspetta_conto(
      da, [&](const std::string& r) { return (r + " ").starts_with(inizio) && r.find(contiene) != std::string::npos; },
      quante, entro);
}

void Guidato::collega(ServizioAvviato& servizio, const std::string& utente) {
  // The order matters: the client makes the code, the control hands it to the service, and only
  // then does ritira collect the outcome.
  const std::string codice = fai("collega");
  // The answer is the new device's id as a JSON text.
  dispositivo_ = servizio.controllo("/prova/collega?utente=" + utente + "&codice=" + codice);
  std::erase(dispositivo_, '"');
  EXPECT_TRUE(fai("ritira").starts_with("realm:")) << "collegato";
  avvia();
}

void Guidato::avvia() {
  // Taken before the command, so that a "connesso" from an earlier session does not count, while
  // one printed ahead of the command's answer does.
  const std::size_t da = p_->righe();
  fai("avvia");
  EXPECT_TRUE(evento("connesso", {}, da)) << "la sessione non si apre";
}

}  // namespace qv::e2e
