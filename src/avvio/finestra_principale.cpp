/*
 * Shields the main window from screen capture, gives it a backdrop and keeps its page in step with
 * the system's theme and accent. `Aspetto` is the shared state: dressing the window fills it, a
 * refresh compares the system with it, and a page load sends it again. Refresh and resend copy the
 * values under the mutex and touch the window after releasing it.
 */
#include "avvio/finestra_principale.hpp"

#include <cstdio>

#include "avvio/avvio.hpp"
#include "comandi/tabella.hpp"
#include "sistema/aspetto.hpp"

namespace qv::desktop {

namespace {

constexpr std::string_view kPrincipale = guscio::kFinestraPrincipale;

void log_line_of_window(Programma& programma, std::string_view riga) {
  if (auto* nucleo = programma.stati.trova<Nucleo>()) {
    nucleo->log(riga);
  } else {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "morvane: %.*s\n", static_cast<int>(riga.size()), riga.data());
  }
}

}  // namespace

Fatto dress_main_window(Programma& programma) {
  auto& finestre = programma.finestre;
  auto protetta = finestre.escludi_dalle_catture(kPrincipale, true);
  if (!protetta) return std::unexpected("la finestra non si protegge dalle catture: " + protetta.error());
  if (*protetta == guscio::Catture::NonDisponibile) {
    log_line_of_window(programma, "finestra: questo sistema non esclude le finestre dalle catture dello schermo");
  }
  const bool scuro = finestre.tema_scuro(kPrincipale).value_or(false);
  std::optional<std::string> perche;
  if (auto fondo = finestre.applica_fondo(kPrincipale, scuro); !fondo) {
    perche = "la Mica non si accende (" + fondo.error() + ")";
  } else if (finestre.catture(kPrincipale) != *protetta) {
    // The backdrop went on, but the window's capture state no longer equals what the shielding
    // step returned. Setting `perche` makes the last value stored below false, so the page is told
    // there is no Mica.
    perche = "con la Mica la protezione dalle catture non regge";
  }
  if (perche) std::fprintf(stderr, "morvane: fondo pieno: %s\n", perche->c_str());
  if (auto* aspetto = programma.stati.trova<Aspetto>()) {
    std::lock_guard lock(aspetto->mutex);
    aspetto->valori = ValoriAspetto{scuro, system_accent(), !perche};
  }
  return {};
}

void refresh_window_appearance(Programma& programma) {
  auto* aspetto = programma.stati.trova<Aspetto>();
  if (!aspetto) return;
  auto& finestre = programma.finestre;
  const bool scuro = finestre.tema_scuro(kPrincipale).value_or(false);
  const auto accento = system_accent();
  ValoriAspetto valori;
  {
    std::lock_guard lock(aspetto->mutex);
    if (aspetto->valori.dark == scuro && aspetto->valori.accent == accento) return;
    valori = aspetto->valori;
  }
  // The backdrop depends on the theme alone: from light to dark it is applied again with `true`,
  // while a new accent only reaches the page. Where Mica was refused at the start, it is not tried
  // again.
  if (valori.dark != scuro && valori.mica) (void)finestre.applica_fondo(kPrincipale, scuro);
  valori.dark = scuro;
  valori.accent = accento;
  {
    std::lock_guard lock(aspetto->mutex);
    aspetto->valori = valori;
  }
  finestre.valuta(kPrincipale, appearance_script(valori));
}

void send_appearance(Programma& programma) {
  auto* aspetto = programma.stati.trova<Aspetto>();
  if (!aspetto) return;
  ValoriAspetto valori;
  {
    std::lock_guard lock(aspetto->mutex);
    valori = aspetto->valori;
  }
  // The stored values are sent as they are, without asking the system again.
  programma.finestre.valuta(kPrincipale, appearance_script(valori));
}

}  // namespace qv::desktop
