/*
 * Finds a command by name in the generated table and starts its handler as a task on the
 * application. The task owns the invocation, and a handler that throws a standard exception is
 * answered with an error. An unknown name starts nothing and returns false.
 */
#include "comandi/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include "comandi/argomenti.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

constexpr std::string_view kFermato = "il nucleo si e' fermato a meta' della chiamata";
// The commands that wait on a dialog, an upload or an archive, sorted.
constexpr std::array<std::string_view, 5> kComandiAParte{"desktop_esporta_archivio", "desktop_importa_archivio",
                                                          "desktop_salva_allegato", "desktop_scegli_file",
                                                          "qv_client_carica_allegato"};

const VoceComando* find_command(std::string_view nome) {
  const auto* fine = kTabellaDeiComandi.end();
  // The binary search relies on the table's byte order and yields the first name not below the one
  // sought, so equality must still be checked: an unlisted prefix of a command lands on a longer
  // name and gives null.
  const auto* voce = std::lower_bound(kTabellaDeiComandi.begin(), fine, nome,
                                      [](const VoceComando& v, std::string_view n) { return v.nome < n; });
  return voce != fine && voce->nome == nome ? voce : nullptr;
}

}  // namespace

bool dispatch_command(Invocazione invocazione) {
  const auto* voce = find_command(invocazione.comando);
  if (!voce) return false;
  // Taken before the invocation is moved into the task, because it is needed afterwards to start
  // it.
  Applicazione& applicazione = *invocazione.applicazione;
  auto compito = [esegui = voce->esegui, invocazione = std::move(invocazione)]() mutable {
    // Built outside the try block so that the catch can still reply through it.
    Estrazione estrazione(std::move(invocazione));
    try {
      esegui(estrazione);
    } catch (const std::exception&) {
      // A handler that breaks off still answers, so the page's call does not wait forever.
      estrazione.rispondi(error_reply(kFermato));
    }
  };
  if (std::ranges::binary_search(kComandiAParte, voce->nome)) {
    applicazione.avvia_a_parte(std::move(compito));
  } else {
    applicazione.avvia(std::move(compito));
  }
  return true;
}

std::string command_not_found_text(std::string_view nome) { return fmt::format("Command {} not found", nome); }

json::Value error_reply(std::string_view testo) {
  return varco::reply_json(std::unexpected(varco::guaio_from_text(std::string(testo))));
}

}  // namespace qv::desktop
