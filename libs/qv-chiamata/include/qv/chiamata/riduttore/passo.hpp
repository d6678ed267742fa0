#pragma once
// The one-to-one reducer's entry: the state, one input and the time in, the new state and the
// effects out. A step never fails; stale or malformed inputs are absorbed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "qv/chiamata/riduttore/effetti.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "qv/chiamata/riduttore/stato.hpp"

namespace qv::chiamata {

struct EsitoDelPasso {
  StatoDellaChiamata stato;
  std::vector<EffettoDellaChiamata> effetti;
};

EsitoDelPasso passo(StatoDellaChiamata stato, EventoDellaChiamata evento, std::uint64_t ora_ms);
// The same step on a state its holder keeps, which is neither moved in nor out; the effects are
// appended to `effetti`.
void passo_sul_posto(StatoDellaChiamata& stato, EventoDellaChiamata evento, std::uint64_t ora_ms,
                     std::vector<EffettoDellaChiamata>& effetti);
VistaDellaChiamata vista(const StatoDellaChiamata& stato);

// "proposta", "risposta", ... and "niente" for no signal.
std::string_view nome_del_segnale(SegnaleChiamata tipo);
std::string_view nome_dell_esito(EsitoChiamata esito);

}  // namespace qv::chiamata
