/*
 * Applies the PC settings sent by the page in a fixed order: autostart entry, tray, then the
 * stored settings. The first two act outside the settings, so a Cambiati records how to undo them,
 * and a failure at the tray or at the store runs annulla before the error goes out. On success the
 * reply is built from the settings read back after the write.
 */
#include "comandi/dispatcher.hpp"
#include "comandi/impostazioni_del_pc.hpp"
#include "comandi/tabella.hpp"
#include "sistema/avvio_automatico.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::string_view kSenzaAvvio = "avvio: questo PC non ha l'avvio con la sessione";
constexpr std::string_view kSenzaVassoio = "vassoio: questo PC non ha il vassoio";

// What one call changed outside the settings, undone in reverse when a later step fails, so
// that memory, file, autostart entry and tray agree.
struct Cambiati {
  const ServiziDelPc& pc;
  std::optional<bool> avvio_di_prima;
  bool vassoio_creato = false;
  bool vassoio_tolto = false;

  // The results are dropped because the caller is already returning the error that caused the
  // undo.
  void annulla() const {
    if (vassoio_creato && pc.togli_vassoio) (void)pc.togli_vassoio();
    if (vassoio_tolto && pc.crea_vassoio) (void)pc.crea_vassoio();
    if (avvio_di_prima && pc.avvio) (void)pc.avvio->set_autostart(*avvio_di_prima);
  }
};

}  // namespace

protocol::json::Value desktop_imposta_impostazioni_del_pc(const Contesto& contesto,
                                                          argomenti::desktop_imposta_impostazioni_del_pc a) {
  const auto& pc = contesto.applicazione.pc;
  const auto prima = a.impostazioni.valori();
  Cambiati cambiati{pc, std::nullopt, false, false};
  if (a.avvio) {
    if (!pc.avvio) return error_reply(kSenzaAvvio);
    if (auto fatto = pc.avvio->set_autostart(*a.avvio); !fatto) return error_reply(fatto.error());
    // Recorded only once the entry has changed, so a refused change leaves nothing to undo. With
    // autostart stored as false and true requested, a later failure sets it back to false.
    cambiati.avvio_di_prima = prima.avvio;
  }
  if (a.vassoio == true) {
    auto fatto = pc.crea_vassoio ? pc.crea_vassoio() : std::unexpected(std::string(kSenzaVassoio));
    if (!fatto) {
      cambiati.annulla();
      return error_reply(fatto.error());
    }
    // A tray that the settings already had on is not marked as created, so a failed save does not
    // take it away.
    cambiati.vassoio_creato = !prima.vassoio;
  } else if (a.vassoio == false && pc.togli_vassoio && pc.togli_vassoio()) {
    cambiati.vassoio_tolto = true;
    // It may have been hidden in the tray.
    if (pc.finestre && pc.finestre->esiste(kFinestraPrincipale)) (void)pc.finestre->mostra(kFinestraPrincipale);
  }
  if (auto scritte = a.impostazioni.imposta({a.anteprima, a.avvio, a.vassoio, a.comprimi}); !scritte) {
    cambiati.annulla();
    return error_reply(scritte.error());
  }
  return settings_reply(a.impostazioni.valori());
}

}  // namespace qv::desktop::comandi
