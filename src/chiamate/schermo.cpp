/*
 * Keeps the program's own windows out of a screen capture while a share runs, then gives them back
 * their earlier state. copri_le_finestre marks the share active and files one outcome per window
 * label; guardia_della_cattura reads those outcomes before letting a capture start, and
 * scopri_le_finestre takes them away and undoes them. The shared state sits behind `stato.lock`,
 * which is released before each hop to the window thread, so what was read before a hop may be
 * stale after it.
 */
#include "chiamate/schermo.hpp"

#include <optional>

#include "sistema/schermatura.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop::chiamate {

namespace {

constexpr std::string_view kPrefissoDellaChiamata = "chiamata-";

// The bare prefix counts too: "chiamata-" and "chiamata-7" are call labels, "chiamata" is not.
bool is_call_label(std::string_view etichetta) {
  return etichetta.size() >= kPrefissoDellaChiamata.size() && etichetta.starts_with(kPrefissoDellaChiamata);
}

// The default would also name an excluded window "scoperta"; cover_window asks for the name only
// after the exclusion has failed.
std::string_view outcome_name(std::uint8_t esito) {
  switch (esito) {
    case kNera:
      return "nera";
    case kNascosta:
      return "nascosta";
    default:
      return "scoperta";
  }
}

std::string with_reason(std::string_view riga, const std::string& perche) { return std::string(riga) + " (" + perche + ")"; }

// Returns a copy, so callers hold no lock on `corrente` when they go on to take `stato.lock`.
std::optional<std::string> current_label(FinestraCorrente& corrente) {
  std::lock_guard guardia(corrente.lock);
  return corrente.etichetta;
}

// On the UI thread. None when the window went meanwhile.
std::optional<CoperturaFinestra> cover_window(Schermo& s, const std::string& etichetta) {
  if (!s.finestre.esiste(etichetta)) return std::nullopt;
  // Protection and visibility are read before anything is changed, because restoring depends on
  // them. The outcome starts as excluded and is lowered only when a step fails.
  CoperturaFinestra coperta{s.schermatura.capture_protection_in_force(etichetta), s.finestre.visibile(etichetta), kEsclusa};
  if (auto esclusa = s.schermatura.set_capture_protection(etichetta); !esclusa) {
    s.log(with_reason("schermo esclusione=non-riuscita", esclusa.error()));
    // The steps fall back in order: exclusion, then the monitor affinity, then hiding the window.
    if (auto nera = s.schermatura.affinita_monitor(etichetta)) {
      coperta.esito = kNera;
    } else {
      s.log(with_reason("schermo ripiego=non-riuscito", nera.error()));
      s.finestre.nascondi(etichetta);
      // Visibility is read again instead of trusting the hide: a window still visible is recorded
      // as uncovered, which makes tutto_coperto false.
      coperta.esito = s.finestre.visibile(etichetta) ? kScoperta : kNascosta;
    }
    s.log("schermo finestra=" + std::string(kind_of_window(etichetta)) + " copertura=" + std::string(outcome_name(coperta.esito)));
  }
  if (etichetta == kFinestraPrincipale) {
    if (auto* protezione = s.protezione()) protezione->covered_by_share(coperta.esito == kEsclusa);
  }
  return coperta;
}

// On the UI thread. The main window's exclusion is the protection's to decide again; a window
// whose exclusion goes off may be seen by our own share again.
void restore_window(Schermo& s, const Ripristino& r) {
  if (!s.finestre.esiste(r.etichetta)) return;
  auto* protezione = r.etichetta == kFinestraPrincipale ? s.protezione() : nullptr;
  if (protezione) {
    // The shield lets go of the window only when switching the capture protection off succeeded;
    // if protection stays on or the switch fails, it keeps it.
    auto deciso = protezione->decisione_finestra_principale(Dopo::Condivisione, [&s](bool on) {
      auto esito = switch_main_window_capture(&s.finestre, on);
      if (esito && !on) s.schermatura.lascia(kFinestraPrincipale);
      return esito;
    });
    if (!deciso) {
      s.log("schermo finestra=messaggi ripristino=non-riuscito (" + deciso.error() + ")");
      return;
    }
  } else {
    if (auto rimessa = proteggi_o_nascondi(s.finestre, r.etichetta, r.resta); !rimessa) {
      s.log("schermo finestra=" + std::string(kind_of_window(r.etichetta)) + " ripristino=non-riuscito (" + rimessa.error() + ")");
      return;
    }
    if (!r.resta) s.schermatura.lascia(r.etichetta);
  }
  // Reached only when the protection step above succeeded. A window the share had hidden therefore
  // stays hidden if its restoring failed.
  if (r.mostra) (void)s.finestre.mostra(r.etichetta);
}

}  // namespace

std::string_view kind_of_window(std::string_view etichetta) {
  if (etichetta == kFinestraPrincipale) return "messaggi";
  if (is_call_label(etichetta)) return "chiamata";
  if (etichetta == kIndicatore) return "indicatore";
  return "altra";
}

// The cursor moves past skipped labels as well, so repeated calls resume where the last one
// stopped. With the indicator, A (covered) and B, the first call returns B and leaves the cursor
// at 3; the next returns none. The indicator is passed over because crea_indicatore shields it
// itself.
std::optional<std::string> next_label_to_cover(const std::vector<std::string>& etichette, std::size_t& cursore,
                                               const std::function<bool(std::string_view)>& coperta) {
  while (cursore < etichette.size()) {
    const auto& etichetta = etichette[cursore++];
    if (etichetta == kIndicatore || coperta(etichetta)) continue;
    return etichetta;
  }
  return std::nullopt;
}

// Windows already covered are left out: covering one twice would record the share's own exclusion
// as the state to go back to.
std::vector<std::string> etichette_da_coprire(const std::vector<std::string>& etichette,
                                              const std::map<std::string, CoperturaFinestra, std::less<>>& coperture) {
  std::vector<std::string> da_coprire;
  std::size_t cursore = 0;
  const auto coperta = [&](std::string_view etichetta) { return coperture.contains(etichetta); };
  while (auto etichetta = next_label_to_cover(etichette, cursore, coperta)) da_coprire.push_back(std::move(*etichetta));
  return da_coprire;
}

// The caller holds `stato.lock`. The map is swapped for an empty one, so each covering is handed
// out for restoring once.
std::vector<Ripristino> prendi_le_coperture(StatoDelloSchermo& stato) {
  stato.attivo = false;
  std::vector<Ripristino> ripristini;
  for (const auto& [etichetta, c] : std::exchange(stato.coperture, {})) {
    // Protection stays if the window had it before the share, or if it is a call window while a
    // protected screen is being received. A window is shown again only if covering hid it and it
    // was visible before: one the user had already hidden stays hidden.
    ripristini.push_back({etichetta, c.escluso_prima || (stato.schermo_protetto_ricevuto && is_call_label(etichetta)),
                          c.esito == kNascosta && c.visibile});
  }
  return ripristini;
}

// Black and hidden windows count as covered; only kScoperta fails. An empty record is refused
// explicitly, since the loop alone would pass it.
bool tutto_coperto(const StatoDelloSchermo& stato) {
  if (!stato.attivo || stato.coperture.empty()) return false;
  for (const auto& voce : stato.coperture) {
    if (voce.second.esito == kScoperta) return false;
  }
  return true;
}

// Our own protected screen does not count, only one shared by someone else.
bool receives_protected_screen(const chiamata::CallView& vista) {
  for (const auto& schermo : vista.schermi) {
    if (!schermo.mio && schermo.protetto) return true;
  }
  return false;
}

// Negative sizes count as 0. A 320-wide window on a 1920-wide monitor starting at x 1920 goes to
// 1920 + (1920 - 320) / 2 = 2720, 8 below the monitor's top edge.
std::pair<int, int> top_centre(const guscio::Collocazione& dove) {
  const int monitor = dove.larghezza_del_monitor > 0 ? dove.larghezza_del_monitor : 0;
  const int finestra = dove.larghezza > 0 ? dove.larghezza : 0;
  return {dove.x_del_monitor + (monitor - finestra) / 2, dove.y_del_monitor + 8};
}

void copri_le_finestre(Schermo& s) {
  bool gia_attivo = false;
  {
    std::lock_guard guardia(s.stato.lock);
    gia_attivo = s.stato.attivo;
    // Set in the same hold that reads the old value, so of two overlapping calls only one takes
    // itself for the start of the share.
    s.stato.attivo = true;
  }
  const auto tutte = s.finestre.etichette();
  std::vector<std::string> da_coprire;
  {
    std::lock_guard guardia(s.stato.lock);
    // The share may have ended while the labels were listed; then nothing is left to cover.
    if (s.stato.attivo) da_coprire = etichette_da_coprire(tutte, s.stato.coperture);
  }
  for (const auto& etichetta : da_coprire) {
    auto coperta = guscio::on_window_thread(s.finestre, [&] { return cover_window(s, etichetta); });
    // A window that closed meanwhile gets no entry, so it cannot weigh on tutto_coperto.
    if (!coperta) continue;
    std::lock_guard guardia(s.stato.lock);
    s.stato.coperture.insert_or_assign(etichetta, *coperta);
  }
  // A later call during the same share covers only newly found windows; the outcome line and the
  // indicator belong to the first.
  if (gia_attivo) return;
  bool tutto = false;
  {
    std::lock_guard guardia(s.stato.lock);
    tutto = tutto_coperto(s.stato);
  }
  s.log(tutto ? "schermo condivisione=coperta" : "schermo condivisione=scoperta");
  if (!guscio::on_window_thread(s.finestre, [&] { return s.finestre.esiste(kIndicatore); })) crea_indicatore(s);
}

// The order matters: the indicator is shielded before it is shown, and destroyed if shielding
// fails, so it does not turn up in the capture. Failures are logged and do not stop the share.
void crea_indicatore(Schermo& s) {
  auto perche = guscio::on_window_thread(s.finestre, [&]() -> std::optional<std::string> {
    const guscio::DichiarazioneFinestra dichiarazione{.etichetta = std::string(kIndicatore),
                                                      .pagina = "/schermo.html",
                                                      .titolo = "Morvane",
                                                      .larghezza = 320,
                                                      .altezza = 48,
                                                      .larghezza_minima = 320,
                                                      .altezza_minima = 48,
                                                      .avviso = true};
    if (auto fatta = s.finestre.crea_finestra(dichiarazione, {}); !fatta) return with_reason("non-nato", fatta.error());
    if (auto schermata = s.schermatura.shield_window(kIndicatore); !schermata) {
      s.finestre.distruggi(kIndicatore);
      return with_reason("non-protetto", schermata.error());
    }
    // Placement is optional: without a known position the window is still shown, where it was
    // created.
    if (auto dove = s.finestre.collocazione(kIndicatore)) {
      const auto [x, y] = top_centre(*dove);
      s.finestre.sposta(kIndicatore, x, y);
    }
    if (auto mostrato = s.finestre.mostra(kIndicatore); !mostrato) return with_reason("non-mostrato", mostrato.error());
    return std::nullopt;
  });
  if (perche) s.log("schermo indicatore=assente (" + *perche + ")");
}

void scopri_le_finestre(Schermo& s) {
  std::vector<Ripristino> ripristini;
  {
    std::lock_guard guardia(s.stato.lock);
    // A second call finds the share inactive and returns, so windows are not restored twice.
    if (!s.stato.attivo) return;
    // This also clears `attivo`, so guardia_della_cattura refuses new captures before the first
    // window loses its cover.
    ripristini = prendi_le_coperture(s.stato);
  }
  for (const auto& r : ripristini) guscio::on_window_thread(s.finestre, [&] { restore_window(s, r); });
  guscio::on_window_thread(s.finestre, [&] {
    if (!s.finestre.esiste(kIndicatore)) return;
    s.schermatura.dimentica(kIndicatore);
    s.finestre.nascondi(kIndicatore);
    s.finestre.distruggi(kIndicatore);
  });
  s.log("schermo condivisione=finita");
}

// Only ever adds protection: with `ricevuto` false the flag is stored and no window is touched.
// The flag is kept even without a current window, because prendi_le_coperture reads it when a
// share ends.
void proteggi_schermo_ricevuto(Schermo& s, bool ricevuto) {
  {
    std::lock_guard guardia(s.stato.lock);
    s.stato.schermo_protetto_ricevuto = ricevuto;
  }
  const auto etichetta = current_label(s.corrente);
  if (!etichetta) return;
  const auto protetta = guscio::on_window_thread(s.finestre, [&]() -> std::optional<bool> {
    if (!s.finestre.esiste(*etichetta)) return std::nullopt;
    return s.schermatura.leggi_affinita(*etichetta) != Affinita::Nessuna;
  });
  if (!protetta) return;
  bool agire = false;
  {
    std::lock_guard guardia(s.stato.lock);
    // The flag is read again under the lock, as it may have changed during the hop. A window
    // covered by the share is left alone; its protection is settled when the share ends.
    agire = is_call_label(*etichetta) && !*protetta && s.stato.schermo_protetto_ricevuto &&
            !s.stato.coperture.contains(*etichetta);
  }
  if (!agire) return;
  guscio::on_window_thread(s.finestre, [&] {
    auto esclusa = s.schermatura.set_capture_protection(*etichetta);
    if (esclusa) {
      s.log("schermo ricevuto=protetto esclusione=riapplicata");
      return;
    }
    s.log(with_reason("schermo ricevuto=protetto esclusione=non-riuscita", esclusa.error()));
    if (auto nera = s.schermatura.affinita_monitor(*etichetta); !nera) {
      s.log(with_reason("schermo ricevuto=protetto ripiego=non-riuscito", nera.error()));
    }
  });
}

bool guardia_della_cattura(Schermo& s, std::string_view etichetta) {
  const auto corrente = current_label(s.corrente);
  bool consentita = false;
  bool senza_copertura = false;
  {
    std::lock_guard guardia(s.stato.lock);
    // Only the current window may capture, and only when every recorded window is covered.
    if (corrente && *corrente == etichetta) {
      consentita = tutto_coperto(s.stato);
      senza_copertura = !consentita && !s.stato.attivo;
    }
  }
  if (consentita) return true;
  s.log("schermo cattura=annullata");
  // The script runs only when the current window asked with no share active. Another window, or a
  // share with an uncovered window, gets just the refusal and the log line.
  if (senza_copertura) s.finestre.valuta(etichetta, std::string(kScriptFoglioSchermo));
  return false;
}

}  // namespace qv::desktop::chiamate
