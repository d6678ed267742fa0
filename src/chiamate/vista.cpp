/*
 * Prepares a call view for the interface and keeps two small memories between views, the last chat
 * and the last resolved name, each behind its own lock. A chat key derived from the view links it
 * to the screenshot protection.
 */
#include "chiamate/vista.hpp"

#include <optional>
#include <string>
#include <utility>

#include "nucleo/domande.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/nucleo.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::chiamate {

namespace {

// The chat the view belongs to; none while there is no call.
std::optional<std::string> chat_key_of(const chiamata::CallView& vista) {
  if (vista.fase == "libera") return std::nullopt;
  if (vista.gruppo) return "group:" + vista.gruppo->group_id;
  return vista.peer;
}

}  // namespace

std::optional<std::string> ChiaveDellaVista::chiave_della_chat(const chiamata::CallView& vista) {
  auto chiave = chat_key_of(vista);
  std::lock_guard guardia(lock_);
  if (chiave == chiave_) return std::nullopt;
  // The absence of a call is stored too, so a second call in the same chat counts as a change:
  // "group:7", idle, "group:7" returns the key both times.
  chiave_ = chiave;
  return chiave;
}

bool controlla_protezione_della_chat(const std::string& chiave, Protezione& protezione,
                                  const std::function<std::optional<bool>(std::string_view)>& bandita) {
  const auto risposta = bandita(chiave);
  // No answer leaves the held setting alone, and an equal one is not written again.
  if (!risposta || protezione.chat_niente_schermate(chiave) == *risposta) return false;
  (void)protezione.mark_protected_chat(chiave, *risposta);
  return true;
}

std::string NomeDellaChiamata::per(std::string_view call_id, std::string_view peer, const std::function<std::string()>& cerca) {
  {
    std::lock_guard guardia(lock_);
    // An empty call id never matches, so a view without one is looked up afresh.
    if (!call_id.empty() && call_id == call_id_ && peer == peer_) return nome_;
  }
  auto nome = cerca();
  // The lock is taken again after the lookup. Two threads that both miss may both search; the last
  // to finish leaves its result. An empty name is held as well.
  std::lock_guard guardia(lock_);
  call_id_ = call_id;
  peer_ = peer;
  nome_ = nome;
  return nome;
}

chiamata::CallView view_for_the_interface(chiamata::CallView vista, const Nucleo* nucleo, Protezione* protezione,
                                          NomeDellaChiamata& nomi) {
  // The key must be taken before the peer is replaced below, or the setting would be sought under
  // the displayed name.
  const auto chiave = chat_key_of(vista);
  vista.niente_schermate = chiave && protezione && protezione->chat_niente_schermate(*chiave);
  if (vista.gruppo || !vista.peer) return vista;
  // The null test comes first because both the discretion check and the name lookup dereference
  // the core.
  if (!nucleo || chat_under_discrezione(*nucleo, *vista.peer)) {
    vista.peer = std::string(kPariDiscreto);
  } else if (auto nome = nomi.per(vista.call_id.value_or(""), *vista.peer,
                                  [&] { return notification_sender_name(*nucleo, *vista.peer); });
             !nome.empty()) {
    vista.nome_mostrato = std::move(nome);
  }
  return vista;
}

}  // namespace qv::desktop::chiamate
