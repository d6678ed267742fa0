/*
 * Screens each invocation from a page, then answers it here or passes it on. accept() tests the
 * permission first, then handles the listen and unlisten commands itself by updating a set of
 * event names per window, and moves anything else to the handler. listens() reads those sets and
 * forget_window() drops one, all under one mutex.
 */
#include "sistema/guscio/canale.hpp"

#include <cctype>

#include "qv/protocol/json.hpp"

namespace qv::desktop::guscio {
namespace {

// The event name of the shell's own listen commands: {"event": "name"}.
std::optional<std::string> event_argument(const Carico& carico) {
  const auto* testo = std::get_if<std::string>(&carico);
  if (testo == nullptr) return std::nullopt;
  auto valore = protocol::json::parse_value(*testo);
  if (!valore) return std::nullopt;
  const auto* membri = valore->get_if<protocol::json::Value::Object>();
  if (membri == nullptr) return std::nullopt;
  for (const auto& membro : *membri) {
    // The first "event" member decides; a later one of the same name is not looked at.
    if (membro.key != "event") continue;
    const auto* nome = membro.value.get_if<std::string>();
    if (nome == nullptr || nome->empty()) return std::nullopt;
    for (const char c : *nome) {
      // These characters leave out "#", which accept() uses to join a command to its event. The
      // cast is needed because isalnum is undefined for negative values.
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return std::nullopt;
    }
    return *nome;
  }
  return std::nullopt;
}

}  // namespace

void Canale::accept(RichiestaDellaPagina invocazione) {
  const bool ascolta = invocazione.nome == "plugin:event|listen";
  const bool di_ascolto = ascolta || invocazione.nome == "plugin:event|unlisten";
  // Read before the permission test, which may need the name: listening to "congedo" is also tried
  // as "plugin:event|listen#congedo".
  const auto evento = di_ascolto ? event_argument(invocazione.carico) : std::nullopt;
  const bool propria = invocazione.origine == kOrigine;
  // A window that may not listen to every event may still listen to one its key names.
  const bool permesso = permesso_ && (permesso_(invocazione.nome, invocazione.finestra, propria) ||
                                      (evento && permesso_(invocazione.nome + "#" + *evento, invocazione.finestra, propria)));
  if (!permesso) {
    invocazione.risposta.rifiuta(invocazione.nome + " non e' permesso alla finestra " + invocazione.finestra);
    return;
  }
  if (di_ascolto) {
    // The bare command may be permitted without a usable event name, so that case is refused here.
    if (!evento) {
      invocazione.risposta.rifiuta("argomento event mancante o non valido");
      return;
    }
    {
      std::lock_guard lock(mutex_);
      auto& insieme = ascolti_[invocazione.finestra];
      if (ascolta) {
        insieme.insert(*evento);
      } else {
        insieme.erase(*evento);
      }
    }
    // The set is changed before the reply, so a page told of success is already counted by
    // listens(). The lock is released by then.
    invocazione.risposta.ok("null");
    return;
  }
  gestore_(std::move(invocazione));
}

bool Canale::listens(std::string_view finestra, std::string_view evento) const {
  std::lock_guard lock(mutex_);
  const auto trovata = ascolti_.find(finestra);
  return trovata != ascolti_.end() && trovata->second.contains(std::string(evento));
}

// Without this, a later window with the same label would inherit the old one's listeners.
void Canale::forget_window(std::string_view finestra) {
  std::lock_guard lock(mutex_);
  if (auto trovata = ascolti_.find(finestra); trovata != ascolti_.end()) ascolti_.erase(trovata);
}

}  // namespace qv::desktop::guscio
