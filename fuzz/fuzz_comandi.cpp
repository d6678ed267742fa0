// The page's commands as the shell hands them over, on a core and its engine opened over a
// fresh data folder with no account yet. The first two bytes draw the command (one in sixteen
// a name of the input's own, up to a zero byte), the third chooses a raw bytes body or JSON
// text, the rest is the body. Nothing may crash, and every call answers once: a success that is the JSON of
// {"ok": value} or of an error object ({"code", "dettagli"} then "error"), or a rejection with
// its text. The core and its states are made once per process: a run costs one command.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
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
#include "seeds.hpp"
#include "sistema/notifiche.hpp"
#include "viste/protezione.hpp"

namespace {

using namespace qv::desktop;
namespace json = qv::protocol::json;

// Runs each task at once, on the caller's thread, as the argument readers' target does.
class Guscio final : public Applicazione {
 public:
  void avvia(std::move_only_function<void()> compito) override { compito(); }
};

class Canale final : public CanaleDiRisposta {
 public:
  explicit Canale(int& risposte) : risposte_(risposte) {}
  void rispondi(std::uint32_t, std::uint32_t, Risposta risposta) override {
    ++risposte_;
    if (!well_formed(risposta)) __builtin_trap();
  }

 private:
  static bool is_text(const json::Value& v) { return v.get_if<std::string>() != nullptr; }
  static bool well_formed(const Risposta& risposta) {
    if (!risposta) return !risposta.error().empty();
    auto letta = json::parse_value(*risposta);
    if (!letta) return false;
    const auto* membri = letta->get_if<json::Value::Object>();
    if (!membri || membri->empty()) return false;
    if (membri->size() == 1 && membri->front().key == "ok") return true;
    // The parsed form sorts the members: "code", "dettagli", "error".
    const auto& ultimo = membri->back();
    if (ultimo.key != "error" || !is_text(ultimo.value)) return false;
    if (membri->size() == 1) return true;
    return membri->size() == 3 && (*membri)[0].key == "code" && is_text((*membri)[0].value) &&
           (*membri)[1].key == "dettagli";
  }

  int& risposte_;
};

// The program's states as its start registers them, but for the calls', the recorder's and the
// updater's, which reach the sound devices, the call windows and the update site.
struct Programma {
  qv::desktop::test::Ambiente pc;
  std::shared_ptr<Nucleo> nucleo;
  Guscio guscio;

  Programma() {
    // Nothing here dials out: a connect finds no one listening on this loopback port.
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
};

Programma& programma() {
  static Programma p;
  return p;
}

qv::Bytes seed_of(std::string_view comando, std::string_view corpo) {
  std::size_t i = 0;
  while (i < kComandi && kTabellaDeiComandi[i].nome != comando) ++i;
  // Drawn by v % 16 != 15 and v % kComandi == i: v = i, or i + kComandi when i ends in 15.
  std::size_t v = i % 16 == 15 ? i + kComandi : i;
  qv::Bytes seed{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 1};
  seed.insert(seed.end(), corpo.begin(), corpo.end());
  return seed;
}

}  // namespace

std::vector<qv::Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (const auto& voce : kTabellaDeiComandi) out.push_back(seed_of(voce.nome, "{}"));
  for (auto [comando, corpo] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"qv_client_send", R"({"peer":"bea","body":"ciao"})"},
           {"qv_client_messages_before", R"({"peer":"bea","before_at_ms":0,"before_id":-1,"limit":50})"},
           {"qv_client_create_group", R"({"name":"gita"})"},
           {"qv_client_invite_to_group", R"({"group_id":"g","usernames":["bea","carlo"]})"},
           {"qv_client_vote", R"({"group_id":"g","message_uid":"m","scelte":[0,2]})"},
           {"qv_client_accept_invite", R"({"testo":"https://morvane.it/i#abc","peer":null})"},
           {"qv_client_preview_invite", R"({"testo":"https://morvane.it/i#abc"})"},
           {"qv_client_delete_for_me", R"({"peer":"bea","message_id":5})"},
           {"desktop_non_letti", R"({"quanti":3})"},
           {"desktop_frase_dell_errore", R"({"code":"c","dettagli":["x"],"chi":null,"sconosciuto":"s"})"},
           {"desktop_imposta_impostazioni_del_pc", R"({"anteprima":1,"comprimi":true})"},
           {"desktop_fascia_scomparsa",
            R"({"peer":"bea","secondi":30,"scelta_qui":true,"lettore_di_schermo":false,"pronta":true,"davanti":true,"letta":false,"coperta":false,"gruppo":false})"},
       }) {
    out.push_back(seed_of(comando, corpo));
  }
  // A name that is no command, and a raw bytes body.
  out.push_back({0, 15, 1, 'q', 'v', '_', 'n', 'o', 0, '{', '}'});
  auto grezzo = seed_of("qv_client_groups", "");
  grezzo[2] = 0;
  grezzo.push_back(0xff);
  out.push_back(std::move(grezzo));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t v = std::size_t{data[0]} << 8 | data[1];
  qv::ByteView resto(data + 3, size - 3);
  std::string comando;
  if (v % 16 == 15) {
    std::size_t fine = 0;
    while (fine < resto.size() && resto[fine] != 0) ++fine;
    comando.assign(qv::as_text(resto.first(fine)));
    resto = resto.subspan(fine < resto.size() ? fine + 1 : fine);
  } else {
    comando = kTabellaDeiComandi[v % kComandi].nome;
  }
  auto& p = programma();
  int risposte = 0;
  Invocazione i;
  i.comando = comando;
  i.argomenti = data[2] == 0 ? Corpo{qv::Bytes(resto.begin(), resto.end())} : corpo_from_json_text(std::string(qv::as_text(resto)));
  i.finestra = data[2] == 2 ? "chiamata-1" : "principale";
  i.callback = 1;
  i.errore = 2;
  i.canale = std::make_unique<Canale>(risposte);
  i.permesso.finestra = i.finestra;
  i.applicazione = &p.guscio;
  const bool trovato = dispatch_command(std::move(i));
  // A name of the table starts its task, which answers once; any other name starts nothing.
  if (risposte != (trovato ? 1 : 0)) __builtin_trap();
  return 0;
}
