#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {

// The only place where the hold of a change of conversation ends.
protocol::json::Value desktop_vista_disegnata(const Contesto& contesto, argomenti::desktop_vista_disegnata a) {
  auto* finestre = contesto.applicazione.pc.finestre;
  auto applicata = a.protezione.view_drawn(a.giro, [finestre](bool on) { return switch_main_window_capture(finestre, on); });
  if (!applicata) return error_reply(applicata.error());
  return varco::reply_json_bool(*applicata);
}

}  // namespace qv::desktop::comandi
