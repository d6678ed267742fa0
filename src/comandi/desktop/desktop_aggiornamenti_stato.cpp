#include <filesystem>

#include "aggiornamento/aggiornamento.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"

namespace qv::desktop::comandi {

// A switch file that cannot be looked at counts as absent.
protocol::json::Value desktop_aggiornamenti_stato(const Contesto& contesto, argomenti::desktop_aggiornamenti_stato a) {
  std::error_code ec;
  const bool spento = std::filesystem::exists(a.pronto.file_spento, ec) && !ec;
  const auto& disponibili = contesto.applicazione.pc.aggiornamenti_disponibili;
  varco::Oggetto stato;
  stato.flag("acceso", !spento).flag("disponibili", disponibili && disponibili());
  return ok_object(std::move(stato));
}

}  // namespace qv::desktop::comandi
