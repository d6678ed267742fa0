#include "qv/varco/messaggi.hpp"

#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

namespace {

std::optional<std::string> cleaned(const std::optional<std::string>& nome) {
  return nome ? regole::clean_visible_text(*nome) : std::nullopt;
}

struct RigaInVista {
  SistemaView operator()(const protocol::RigaDiSistema::NomeCambiato& r) const {
    return {"nome_cambiato", cleaned(r.da), cleaned(r.a), {}, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::SchermataFatta& r) const {
    return {"schermata_fatta", {}, {}, r.da_me, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::DispositiviCambiati& r) const {
    return {"dispositivi_cambiati", {}, {}, {}, r.prima, r.adesso};
  }
  SistemaView operator()(const protocol::RigaDiSistema::MessaggioNonAperto&) const { return {"messaggio_non_aperto"}; }
  SistemaView operator()(const protocol::RigaDiSistema::SfondoComune& r) const {
    return {r.tolto ? "sfondo_comune_tolto" : "sfondo_comune_messo", {}, {}, r.da_me, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::ChiaveAccountRuotata&) const {
    return {"chiave_account_ruotata"};
  }
  SistemaView operator()(const protocol::RigaDiSistema::CambioChiaveNonAutorizzato&) const {
    return {"cambio_chiave_non_autorizzato"};
  }
};

}  // namespace

SistemaView system_row_view(const protocol::RigaDiSistema& riga) { return std::visit(RigaInVista{}, riga.value); }

}  // namespace qv::varco
