
/*
 * Turns the report of take_dropped_files into the page's view: the `sopra` flag, the dropped files
 * as the same views a picked file gets, and the number of those discarded.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_trascinamento(const Contesto&, argomenti::desktop_trascinamento a) {
  const auto rapporto = take_dropped_files(a.scelte, a.scelte.adesso());
  protocol::json::Value::Array lasciati;
  for (const auto& v : rapporto.lasciati) lasciati.push_back(scelta_view_json(v));
  varco::Oggetto vista;
  vista.flag("sopra", rapporto.sopra).put("lasciati", protocol::json::Value{std::move(lasciati)}).u64("scartati", rapporto.scartati);
  return ok_reply(std::move(vista).value());
}

}  // namespace qv::desktop::comandi
