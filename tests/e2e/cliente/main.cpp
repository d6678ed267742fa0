// One client of the end-to-end tests, as the desktop would run it: its own store folder, linked
// to an account through its device-link code, then driven by line commands on stdin, calling
// only the facade but for the re-entry with the recovery sheet, which has none. It answers
// each command with one line, "ok <command> ..." or "errore <command> <text>", and prints what
// the client tells the interface as "evento ..." lines, from a pump of its own; the session is
// opened again whenever it ends.
//
//   qv-e2e-cliente --servizio URL --ca FILE --cartella DIR [--chiave-elenco HEX] [--vicini DIR]
//                  [--trattenuta-diretta MS] [--attesa-ricevuta-diretta MS]
//
// With `--vicini` it delivers directly to the devices that announce themselves in that folder,
// and prints the devices it hears and the deliveries they confirm; a row for one of them is held
// `--trattenuta-diretta` milliseconds while a stream to it opens, and a row written on it
// waits `--attesa-ricevuta-diretta` milliseconds for the receipt, before it goes through the
// service (each the engine's own time without its option). It starts in the foreground;
// `primo-piano 0` sends it to the background, `primo-piano 1` brings it back.
//
// The name list's root key is the one the test service prints (`chiave_elenco=`). Its wall clock
// can be moved forward by a command (`orologio-avanti MS`).
#include <atomic>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "comandi.hpp"
#include "foglio.hpp"
#include "gruppi.hpp"
#include "orologio_spostabile.hpp"
#include "qv/client/client.hpp"
#include "qv/client/sessione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/export/deposito.hpp"
#include "qv/export/importo_della_cronologia.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/vicini/vettore.hpp"
#include "qv/client/prova/motore.hpp"

namespace fs = std::filesystem;
using namespace qv;

namespace {

struct Opzioni {
  std::string servizio;
  std::string ca_pem;
  fs::path cartella;
  std::vector<Key32> chiavi_elenco;
  std::optional<fs::path> vicini;
  std::optional<std::chrono::milliseconds> trattenuta_diretta;
  std::optional<std::chrono::milliseconds> attesa_ricevuta_diretta;
};

std::optional<std::chrono::milliseconds> leggi_ms(std::string_view testo) {
  std::int64_t ms = 0;
  if (std::from_chars(testo.data(), testo.data() + testo.size(), ms).ec != std::errc{} || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::optional<Opzioni> leggi_opzioni(int argc, char** argv) {
  Opzioni o;
  std::string ca;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string chiave = argv[i];
    if (chiave == "--servizio") {
      o.servizio = argv[i + 1];
    } else if (chiave == "--ca") {
      ca = argv[i + 1];
    } else if (chiave == "--cartella") {
      o.cartella = argv[i + 1];
    } else if (chiave == "--vicini") {
      o.vicini = argv[i + 1];
    } else if (chiave == "--trattenuta-diretta") {
      o.trattenuta_diretta = leggi_ms(argv[i + 1]);
      if (!o.trattenuta_diretta) return std::nullopt;
    } else if (chiave == "--attesa-ricevuta-diretta") {
      o.attesa_ricevuta_diretta = leggi_ms(argv[i + 1]);
      if (!o.attesa_ricevuta_diretta) return std::nullopt;
    } else if (chiave == "--chiave-elenco") {
      const auto radice = from_hex_fixed<32>(argv[i + 1]);
      if (!radice) return std::nullopt;
      o.chiavi_elenco.push_back(*radice);
    } else {
      return std::nullopt;
    }
  }
  std::ifstream f(ca);
  std::stringstream testo;
  testo << f.rdbuf();
  o.ca_pem = testo.str();
  if (o.servizio.empty() || o.ca_pem.empty() || o.cartella.empty()) return std::nullopt;
  return o;
}

// The store key lives beside the store: this program stands in for the desktop's custody.
SecretKey32 chiave_del_magazzino(const fs::path& cartella) {
  const fs::path file = cartella / "chiave";
  SecretKey32 chiave;
  if (std::ifstream in{file, std::ios::binary}; in) {
    in.read(reinterpret_cast<char*>(chiave.mut().data()), 32);
    if (in.gcount() == 32) return chiave;
  }
  system_random().fill(chiave.mut());
  std::ofstream out{file, std::ios::binary | std::ios::trunc};
  out.write(reinterpret_cast<const char*>(chiave.view().data()), 32);
  return chiave;
}

client::ClientServices servizi_fidati(const std::string& ca_pem) {
  // The connections keep the real time they were built with, which the certificates are
  // checked against; the engine reads the clock the driver moves.
  auto s = client::services_trusting_only(test::der_of_pem(ca_pem));
  s.orologio = std::make_shared<e2e::OrologioSpostabile>();
  return s;
}

// Drains the event ring and prints it as soon as an event arrives; after a disconnection it opens
// the session again, as the desktop does, while the session is wanted.
class Pompa {
 public:
  Pompa(client::Client& client, e2e::Uscita& uscita) : client_(client), uscita_(uscita), filo_([this] { gira(); }) {}
  ~Pompa() {
    fine_.store(true);
    client::wake_event_waiters(client_);
    filo_.join();
  }
  void voluta(bool si) { voluta_ = si; }

 private:
  void gira() {
    using namespace std::chrono_literals;
    bool da_riaprire = false;
    auto prossima_prova = std::chrono::steady_clock::now();
    while (!fine_.load()) {
      // No event for a while still comes round, to try the session again.
      client::wait_for_events(client_, 50ms, fine_);
      for (const auto& evento : qv::client::drain_events(test_engine(client_))) {
        if (std::holds_alternative<client::eventi::Disconnected>(evento)) da_riaprire = true;
        if (std::holds_alternative<client::eventi::Connected>(evento)) da_riaprire = false;
        uscita_.riga(e2e::riga_dell_evento(evento));
      }
      // Tried again until a session says it is connected: one that is still ending takes no start.
      if (!da_riaprire || !voluta_ || test_engine(client_).session_running ||
          std::chrono::steady_clock::now() < prossima_prova) {
        continue;
      }
      prossima_prova = std::chrono::steady_clock::now() + 200ms;
      if (auto avviata = client::start_session(client_); !avviata) {
        uscita_.riga("evento riapertura_fallita " + e2e::testo_dell_errore(avviata.error()));
      }
    }
  }

  client::Client& client_;
  e2e::Uscita& uscita_;
  std::atomic<bool> voluta_{false};
  std::atomic<bool> fine_{false};
  std::thread filo_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto opzioni = leggi_opzioni(argc, argv);
  if (!opzioni) {
    std::fputs("uso: qv-e2e-cliente --servizio URL --ca FILE --cartella DIR [--chiave-elenco HEX] [--vicini DIR] "
               "[--trattenuta-diretta MS] [--attesa-ricevuta-diretta MS]\n",
               stderr);
    return 2;
  }
  std::error_code e;
  fs::create_directories(opzioni->cartella, e);
  client::ClientConfig config;
  config.service_base_url = opzioni->servizio;
  config.database_path = opzioni->cartella / "magazzino.db";
  config.media_path = opzioni->cartella / "media";
  config.temp_path = opzioni->cartella / "tmp";
  config.one_time_prekeys = 20;
  config.name_list_keys = opzioni->chiavi_elenco;
  config.consegna_diretta_accesa = opzioni->vicini.has_value();
  if (opzioni->trattenuta_diretta) config.trattenuta_diretta = *opzioni->trattenuta_diretta;
  if (opzioni->attesa_ricevuta_diretta) config.attesa_ricevuta_diretta = *opzioni->attesa_ricevuta_diretta;
  auto servizi = servizi_fidati(opzioni->ca_pem);
  servizi.esportazione = e2e::writer_keeping_artefact_key(esportazione::export_writer());
  servizi.importo = esportazione::history_import();
  auto aperto = client::open_client(std::move(config), chiave_del_magazzino(opzioni->cartella), std::move(servizi));
  if (!aperto) {
    fmt::print(stderr, "cliente: non si apre: {}\n", e2e::testo_dell_errore(aperto.error()));
    return 1;
  }
  client::Client& client = *aperto;
  e2e::install_group_delivery(client);
  e2e::Uscita uscita;
  {
    Pompa pompa(client, uscita);
    std::unique_ptr<vicini::Vettore> vettore;
    if (opzioni->vicini) {
      vicini::ImpostazioniVicini impostazioni{*opzioni->vicini,
                                              [&uscita](const std::string& nome) { uscita.riga("evento vicino_sentito nome=" + nome); },
                                              [&uscita](const client::EventoDaSollevare& evento) {
                                                if (const auto* c = std::get_if<client::eventi::ConsegnatoDiretto>(&evento)) {
                                                  uscita.riga("evento consegnato_diretto peer=" + c->peer + " uid=" + c->uid);
                                                }
                                              },
                                              true};
      auto aperto_vettore = vicini::Vettore::open(client, std::move(impostazioni));
      if (!aperto_vettore) {
        fmt::print(stderr, "cliente: vicini: {}\n", aperto_vettore.error());
        return 1;
      }
      vettore = std::move(*aperto_vettore);
    }
    uscita.riga("pronto");
    std::string linea;
    while (std::getline(std::cin, linea)) {
      const auto comando = e2e::leggi_comando(linea);
      if (comando.nome == "esci") break;
      if (comando.nome == "avvia") pompa.voluta(true);
      if (comando.nome == "primo-piano" && vettore) {
        vettore->in_primo_piano(comando.resto == "1");
        uscita.riga("ok primo-piano");
        continue;
      }
      uscita.riga(e2e::esegui(client, comando));
    }
    pompa.voluta(false);
    vettore.reset();
    if (test_engine(client).session_running) client::end_running_session(test_engine(client));
  }
  // A session may still be starting when the input ends: it is told to stop until none runs.
  while (test_engine(client).session_running) {
    client::end_running_session(test_engine(client));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}
