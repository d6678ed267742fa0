/*
 * Decides when a ringing call gets a notification and acts on the answer. Each emitted view's
 * phase goes through passo_dell_avviso, which reports only the changes into and out of ringing;
 * show_call_toast_when_due then waits and looks again before showing anything. A button's code
 * comes back through azione_avviso_chiamata, which steps the call or brings its window forward.
 */
#include "chiamate/avviso.hpp"

#include <utility>

#include "chiamate/chiamate.hpp"
#include "chiamate/router.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::chiamate {

std::string titolo_avviso_chiamata(const std::optional<std::string>& nome_gruppo, const std::optional<std::string>& peer,
                                   bool discreto) {
  // The group's name is tested first, so it is used even when `discreto` is set.
  if (nome_gruppo) return *nome_gruppo;
  if (discreto) return "Morvane";
  if (!peer) return "";
  // "anna#12" gives "anna"; without a "#" the search returns npos and the whole name is kept.
  return peer->substr(0, peer->find('#'));
}

PassoDellAvviso passo_dell_avviso(FaseDellAvviso& fase, std::string_view nuova) {
  constexpr std::string_view kSquilla = "in-arrivo";
  std::string vecchia;
  {
    std::lock_guard guardia(fase.lock);
    // Read and replaced under one lock, so two threads emitting views cannot both see the same
    // change. From "libera", a first "in-arrivo" gives Mostra, a second gives Niente, and "libera"
    // again gives Ritira.
    vecchia = std::exchange(fase.precedente, std::string(nuova));
  }
  if (vecchia == kSquilla && nuova != kSquilla) return PassoDellAvviso::Ritira;
  if (vecchia != kSquilla && nuova == kSquilla) return PassoDellAvviso::Mostra;
  return PassoDellAvviso::Niente;
}

void show_call_toast_when_due(const std::function<void(esecuzione::Durata)>& dormi, guscio::Guscio& finestre,
                              const std::weak_ptr<Chiamate>& debole, Toast& toast, const std::string& titolo, bool video,
                              const Toast::OnCallActivated& attivata, const std::function<void(std::string)>& fallito) {
  dormi(kAvvisoDopo);
  // Locked only after the wait, so the delay does not keep the calls alive; a call answered or
  // ended meanwhile shows nothing.
  auto chiamate = debole.lock();
  if (!chiamate || current_call_view(*chiamate).fase != "in-arrivo") return;
  std::optional<std::string> etichetta;
  {
    std::lock_guard guardia(chiamate->finestra->lock);
    etichetta = chiamate->finestra->etichetta;
  }
  if (etichetta && finestre.in_primo_piano(*etichetta)) return;
  // On the UI thread, whose loop hears the notification service's answers.
  auto mostrato = guscio::on_window_thread(finestre, [&] { return toast.show_call_toast(titolo, video, attivata); });
  if (!mostrato) fallito("chiamata toast=non-mostrato perche=" + mostrato.error());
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
    // The window may have closed between the copy of its label and this task's turn on the window
    // thread.
    if (!finestre.esiste(etichetta)) return;
    static_cast<void>(finestre.mostra(etichetta));
    finestre.porta_davanti(etichetta);
  });
}

}  // namespace qv::desktop::chiamate
