#include "chiamate/legami_della_finestra.hpp"

#include <utility>

#include "chiamate/chiamate.hpp"
#include "chiamate/politica_ice.hpp"
#include "chiamate/router.hpp"

namespace qv::desktop::chiamate {

RapportiDeiMedia reports_to_the_calls(std::function<Chiamate*()> chiamate, std::function<Nucleo*()> nucleo,
                                      std::function<void(std::string)> log_line,
                                      std::function<std::optional<webrtc::ConfigurazioneIce>(std::uint64_t conn)> server_per) {
  RapportiDeiMedia r;
  r.segnale = [chiamate, nucleo](SegnaleDellaFinestra segnale) {
    // The stack writes only names the router knows; what its checks keep back they log.
    if (auto* c = chiamate()) (void)report_window_signal(*c, nucleo(), std::move(segnale));
  };
  r.misure = [chiamate](chiamata::evento::Misure misure) {
    if (auto* c = chiamate()) instrada_alla_chiamata(*c, misure);
  };
  r.log_line = std::move(log_line);
  r.server_per = std::move(server_per);
  r.politica = [chiamate, nucleo](std::uint64_t conn) {
    auto* c = chiamate();
    // Without calls there is nothing to record, and nothing to decide for good.
    if (!c) return PoliticaDellaConnessione{};
    return ask_ice_policy(*c, nucleo(), conn);
  };
  return r;
}

bool hang_up_on_close(Chiamate& chiamate, std::string_view etichetta) {
  if (!solo_dalla_finestra_della_chiamata(*chiamate.finestra, etichetta)) return false;
  if (!chiamate.maglia->attiva() && !call_in_progress(*chiamate.chiamata)) return false;
  instrada_alla_chiamata(chiamate, chiamata::evento::Riattacca{});
  return true;
}

}  // namespace qv::desktop::chiamate
