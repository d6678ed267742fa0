#include "comandi/dispatcher.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "comandi/argomenti.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

constexpr std::string_view kFermato = "il nucleo si e' fermato a meta' della chiamata";

const VoceComando* find_command(std::string_view nome) {
  const auto* fine = kTabellaDeiComandi.end();
  const auto* voce = std::lower_bound(kTabellaDeiComandi.begin(), fine, nome,
                                      [](const VoceComando& v, std::string_view n) { return v.nome < n; });
  return voce != fine && voce->nome == nome ? voce : nullptr;
}

}  // namespace

bool dispatch_command(Invocazione invocazione) {
  const auto* voce = find_command(invocazione.comando);
  if (!voce) return false;
  Applicazione& applicazione = *invocazione.applicazione;
  applicazione.avvia([esegui = voce->esegui, invocazione = std::move(invocazione)]() mutable {
    Estrazione estrazione(std::move(invocazione));
    try {
      esegui(estrazione);
    } catch (const std::exception&) {
      // A handler that breaks off still answers, so the page's call does not wait forever.
      estrazione.rispondi(error_reply(kFermato));
    }
  });
  return true;
}

std::string command_not_found_text(std::string_view nome) { return fmt::format("Command {} not found", nome); }

json::Value error_reply(std::string_view testo) {
  json::Value risposta;
  auto& membri = risposta.data.emplace<json::Value::Object>();
  membri.emplace_back().key = "error";
  membri.back().value.data = std::string(testo);
  return risposta;
}

}  // namespace qv::desktop
