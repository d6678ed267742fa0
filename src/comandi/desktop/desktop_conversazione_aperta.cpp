#include "comandi/corpo.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"
#include "sistema/notifiche.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::string_view kPrefissoDelGruppo = "group:";

// Whether screenshots are banned in the conversation; none when that cannot be told (the core
// closed, an unknown or malformed group, a failed lookup), and then the protected set stays as
// it was.
std::optional<bool> conversation_niente_schermate(const Nucleo& nucleo, std::string_view chiave) {
  auto aperto = open_engine(nucleo);
  if (!aperto) return std::nullopt;
  if (chiave.starts_with(kPrefissoDelGruppo)) {
    auto gruppo = group_of_id(aperto->motore, chiave.substr(kPrefissoDelGruppo.size()));
    if (!gruppo) return std::nullopt;
    return gruppo->niente_schermate;
  }
  auto stato = qv::client::niente_schermate(aperto->motore, chiave);
  if (!stato) return std::nullopt;
  return stato->mio || stato->suo;
}

}  // namespace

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
