#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"
#include "sistema/appunti.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::string_view kSenzaProprietaria = "nessuna finestra proprietaria degli appunti: la copia non parte";

}  // namespace

// The copy is owned by the main window; a device-link code goes again after five minutes.
protocol::json::Value desktop_copia(const Contesto& contesto, argomenti::desktop_copia a) {
  const auto& pc = contesto.applicazione.pc;
  if (a.testo.empty()) return varco::reply_json_bool(false);
  if (!pc.appunti || !pc.finestre || !pc.finestre->esiste(kFinestraPrincipale)) return error_reply(kSenzaProprietaria);
  auto copiato = run_desktop_copia(pc.appunti, a.testo, pc.orologio);
  if (!copiato) return error_reply(copiato.error());
  return varco::reply_json_bool(*copiato);
}

}  // namespace qv::desktop::comandi
