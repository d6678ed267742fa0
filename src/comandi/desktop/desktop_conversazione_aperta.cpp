#include "comandi/corpo.hpp"
#include "comandi/schermate_della_chat.hpp"
#include "comandi/tabella.hpp"
#include "sistema/notifiche.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {

// Notifications, banned chats and the window's exclusion follow what is on screen; the reply's
// `giro` is what the interface reports back once the new view is drawn.
protocol::json::Value desktop_conversazione_aperta(const Contesto& contesto, argomenti::desktop_conversazione_aperta a) {
  a.notifiche.set_conversazione_aperta(a.peer);
  if (a.peer) {
    if (auto bandite = conversation_niente_schermate(a.nucleo, *a.peer)) (void)a.protezione.mark_protected_chat(*a.peer, *bandite);
  }
  auto* finestre = contesto.applicazione.pc.finestre;
  auto giro = a.protezione.open_conversation(a.peer, [finestre](bool on) { return switch_main_window_capture(finestre, on); });
  if (!giro) return error_reply(giro.error());
  varco::Oggetto vista;
  vista.u64("giro", *giro).flag("protetta", a.protezione.applicata());
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
