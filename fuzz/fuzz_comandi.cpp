// The page's commands as the shell hands them over, on a core and its engine opened over a
// fresh data folder with no account yet. The first two bytes draw the command (one in sixteen
// a name of the input's own, up to a zero byte), the third chooses a raw bytes body or JSON
// text, the rest is the body. Nothing may crash, and every call answers once in the form the page
// reads. The core and its states are made once per process: a run costs one command.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programma_desktop.hpp"
#include "seeds.hpp"

namespace {

using namespace qv::desktop;

qv::fuzz::Programma& programma() {
  static qv::fuzz::Programma p;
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
  std::vector<Risposta> risposte;
  Corpo argomenti = data[2] == 0 ? Corpo{qv::Bytes(resto.begin(), resto.end())}
                                 : corpo_from_json_text(std::string(qv::as_text(resto)));
  const bool trovato =
      programma().chiama(std::move(comando), std::move(argomenti), data[2] == 2 ? "chiamata-1" : "principale", risposte);
  // A name of the table starts its task, which answers once; any other name starts nothing.
  if (risposte.size() != (trovato ? 1u : 0u)) __builtin_trap();
  return 0;
}
