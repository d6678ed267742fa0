#include "chiamate/avviso.hpp"

#include <utility>

#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::chiamate {

std::string titolo_avviso_chiamata(const std::optional<std::string>& nome_gruppo, const std::optional<std::string>& peer,
                                   bool discreto) {
  if (nome_gruppo) return *nome_gruppo;
  if (discreto) return "Morvane";
  if (!peer) return "";
  return peer->substr(0, peer->find('#'));
}

PassoDellAvviso passo_dell_avviso(FaseDellAvviso& fase, std::string_view nuova) {
  constexpr std::string_view kSquilla = "in-arrivo";
  std::string vecchia;
  {
    std::lock_guard guardia(fase.lock);
    vecchia = std::exchange(fase.precedente, std::string(nuova));
  }
  if (vecchia == kSquilla && nuova != kSquilla) return PassoDellAvviso::Ritira;
  if (vecchia != kSquilla && nuova == kSquilla) return PassoDellAvviso::Mostra;
  return PassoDellAvviso::Niente;
}

void azione_avviso_chiamata(Chiamate& chiamate, guscio::Guscio& finestre, std::uint8_t codice) {
  if (codice == kAvvisoRispondi) {
    instrada_alla_chiamata(chiamate, chiamata::evento::Rispondi{false});
    return;
  }
  if (codice == kAvvisoRifiuta) {
    instrada_alla_chiamata(chiamate, chiamata::evento::RifiutaChiamata{});
    return;
  }
  std::optional<std::string> etichetta;
  {
    std::lock_guard guardia(chiamate.finestra->lock);
    etichetta = chiamate.finestra->etichetta;
  }
  if (!etichetta) return;
  finestre.sul_filo_della_finestra([&finestre, etichetta = std::move(*etichetta)] {
    if (!finestre.esiste(etichetta)) return;
    static_cast<void>(finestre.mostra(etichetta));
    finestre.porta_davanti(etichetta);
  });
}

}  // namespace qv::desktop::chiamate
