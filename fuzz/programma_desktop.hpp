#pragma once
// The desktop program as the command targets drive it: the core and its engine opened over a
// fresh data folder, the states its start registers (but for the calls', the recorder's and the
// updater's, which reach the sound devices, the call windows and the update site), and a shell
// that runs each task at once. Nothing here dials out: a connect finds no one listening.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "avvio/media_protetti.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/invocazione.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "custodia/ambiente.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "qv/protocol/json.hpp"
#include "sistema/notifiche.hpp"
#include "viste/protezione.hpp"

namespace qv::fuzz {

using namespace qv::desktop;

// Runs each task at once, on the caller's thread, as the argument readers' target does.
class Guscio final : public Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

// Keeps every answer, each of the form the page reads: a success that is the JSON of
// {"ok": value} or of an error object ({"code", "dettagli"} then "error"), or a rejection with
// its text.
class Canale final : public CanaleDiRisposta {
 public:
  explicit Canale(std::vector<Risposta>& risposte) : risposte_(risposte) {}
  void rispondi(std::uint32_t, std::uint32_t, Risposta risposta) override {
    if (!well_formed(risposta)) __builtin_trap();
    risposte_.push_back(std::move(risposta));
  }

 private:
  static bool is_text(const protocol::json::Value& v) { return v.get_if<std::string>() != nullptr; }
  static bool well_formed(const Risposta& risposta) {
    if (!risposta) return !risposta.error().empty();
    auto letta = protocol::json::parse_value(*risposta);
    if (!letta) return false;
    const auto* membri = letta->get_if<protocol::json::Value::Object>();
    if (!membri || membri->empty()) return false;
    if (membri->size() == 1 && membri->front().key == "ok") return true;
    // The parsed form sorts the members: "code", "dettagli", "error".
    const auto& ultimo = membri->back();
    if (ultimo.key != "error" || !is_text(ultimo.value)) return false;
    if (membri->size() == 1) return true;
    return membri->size() == 3 && (*membri)[0].key == "code" && is_text((*membri)[0].value) &&
           (*membri)[1].key == "dettagli";
  }

  std::vector<Risposta>& risposte_;
};

struct Programma {
  qv::desktop::test::Ambiente pc;
  std::shared_ptr<Nucleo> nucleo;
  Guscio guscio;

  Programma() {
    pc.configurazione.servizio = "https://127.0.0.1:9";
    // The engine itself, where the fixture's client keeps only the store.
    auto piattaforma = pc.piattaforma();
    piattaforma.apri_client = open_client;
    nucleo = open_archive_at_start(pc.percorsi, pc.configurazione, std::move(piattaforma));
    manage_message_states(guscio.stati, nucleo);
    guscio.stati.gestisci(nucleo);
    guscio.stati.gestisci(load_impostazioni_pc(pc.percorsi.cartella));
    guscio.stati.gestisci(std::make_shared<Notifiche>());
    auto protezione = std::make_shared<Protezione>();
    join_protection_to_registry(*protezione, *guscio.stati.trova<RegistroMedia>());
    guscio.stati.gestisci(std::move(protezione));
    guscio.stati.gestisci(std::make_shared<Accumulo>());
  }

  // The command as the shell hands it over from `finestra`; its answers, and whether its name
  // is one of the table's.
  bool chiama(std::string comando, Corpo argomenti, std::string finestra, std::vector<Risposta>& risposte) {
    Invocazione i;
    i.comando = std::move(comando);
    i.argomenti = std::move(argomenti);
    i.finestra = std::move(finestra);
    i.callback = 1;
    i.errore = 2;
    i.canale = std::make_unique<Canale>(risposte);
    i.permesso.finestra = i.finestra;
    i.applicazione = &guscio;
    return dispatch_command(std::move(i));
  }
};

}  // namespace qv::fuzz
