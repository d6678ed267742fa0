/*
 * Switches a window's exclusion from screen capture and turns the result into what each caller
 * needs. The bool form rejects a null shell, the middle one rejects a missing main window, and
 * both end in the one function that does the switch and hides the window on failure.
 */
#include "viste/cattura.hpp"

#include <cstdio>

namespace qv::desktop {

constexpr std::string_view kSenzaFinestra = "la finestra dei messaggi non c'e'";

std::expected<guscio::Catture, std::string> proteggi_o_nascondi(guscio::Guscio& finestre, std::string_view etichetta,
                                                                bool on) {
  auto esito = finestre.escludi_dalle_catture(etichetta, on);
  // Only a failed switch on hides the window; a failed switch off is returned with no further
  // step.
  if (!esito && on) {
    finestre.nascondi(etichetta);
    std::fprintf(stderr, "morvane: la protezione dalle catture non regge (%s): finestra nascosta\n",
                 esito.error().c_str());
  }
  return esito;
}

std::expected<guscio::Catture, std::string> main_window_capture(guscio::Guscio& finestre, bool on) {
  if (!finestre.esiste(kFinestraPrincipale)) return std::unexpected(std::string(kSenzaFinestra));
  return proteggi_o_nascondi(finestre, kFinestraPrincipale, on);
}

std::expected<bool, std::string> switch_main_window_capture(guscio::Guscio* finestre, bool on) {
  if (finestre == nullptr) return std::unexpected(std::string(kSenzaFinestra));
  auto esito = main_window_capture(*finestre, on);
  if (!esito) return std::unexpected(std::move(esito).error());
  // False here is still a success: the switch was answered, but without a real exclusion.
  return *esito == guscio::Catture::Escluse;
}

}  // namespace qv::desktop
