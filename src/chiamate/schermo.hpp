#pragma once
// Our windows while the user shares the screen from a call. While the call's veil is on every
// window of the application is kept out of the capture, made black in it when that cannot be
// done, and hidden when neither can; a small indicator says that the screen is being shared.
// When the veil goes off each window gets back what it had. The call window's page may capture
// only while that cover is complete, and while a protected screen of another participant is
// received the call window stays out of captures.
//
// All of it runs on the call-window thread but the capture guard, which the capture asks from
// its own thread. Window operations go through the shell's UI thread, never with the
// `StatoDelloSchermo` lock held, so the guard never waits for a window.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chiamate/finestra.hpp"
#include "qv/chiamata/vista/call_view.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop {
class Protezione;
class Schermatura;
}  // namespace qv::desktop

namespace qv::desktop::chiamate {

// How a window was covered.
inline constexpr std::uint8_t kEsclusa = 0, kNera = 1, kNascosta = 2, kScoperta = 3;

struct CoperturaFinestra {
  bool escluso_prima = false;
  // False when the shell could not tell.
  bool visibile = false;
  std::uint8_t esito = kEsclusa;
};

// Shared by the call-window thread and every capture guard; the members under `lock` only.
struct StatoDelloSchermo {
  std::mutex lock;
  std::map<std::string, CoperturaFinestra, std::less<>> coperture;
  bool attivo = false;
  // The last word of the calls on whether a protected screen is being received.
  bool schermo_protetto_ricevuto = false;
};

inline constexpr std::string_view kIndicatore = "schermo-in-corso";
inline constexpr std::string_view kScriptFoglioSchermo = R"(window.dispatchEvent(new Event("morvane-foglio-schermo")))";

// As log lines name the window: "messaggi", "chiamata", "indicatore" or "altra".
std::string_view kind_of_window(std::string_view etichetta);

// The next window label to cover while a screen is shared: neither the share indicator's nor
// one already covered. `cursore` moves past what it looked at.
std::optional<std::string> next_label_to_cover(const std::vector<std::string>& etichette, std::size_t& cursore,
                                               const std::function<bool(std::string_view)>& coperta);
// All of them, in the list's order. The caller holds the state's lock.
std::vector<std::string> etichette_da_coprire(const std::vector<std::string>& etichette,
                                              const std::map<std::string, CoperturaFinestra, std::less<>>& coperture);

struct Ripristino {
  std::string etichetta;
  // Its exclusion stays on.
  bool resta = false;
  // Hidden by the cover after it was shown: shown again.
  bool mostra = false;
};
// Ends the cover and takes its windows, in label order. The caller holds the state's lock.
std::vector<Ripristino> prendi_le_coperture(StatoDelloSchermo& stato);
// A cover is in force and it left no window uncovered. The caller holds the state's lock.
bool tutto_coperto(const StatoDelloSchermo& stato);

// The view shows another participant's screen that its sender protects.
bool receives_protected_screen(const chiamata::CallView& vista);

// Where the indicator goes: at the top of its monitor, in the middle.
std::pair<int, int> top_centre(const guscio::Collocazione& dove);

// What the cover works with.
struct Schermo {
  guscio::Guscio& finestre;
  Schermatura& schermatura;
  StatoDelloSchermo& stato;
  FinestraCorrente& corrente;
  // The main window's protection, when registered.
  std::function<Protezione*()> protezione;
  // To the application's log.
  std::function<void(std::string_view)> log;
};

// Veil on. A cover already in force covers only the windows that came since.
void copri_le_finestre(Schermo& schermo);
// Veil off, once its delay ran out; also when a new call window comes and when the thread ends.
void scopri_le_finestre(Schermo& schermo);
void crea_indicatore(Schermo& schermo);
void proteggi_schermo_ricevuto(Schermo& schermo, bool ricevuto);
// Asked when the page of the window `etichetta` wants to capture the screen: true lets it.
bool guardia_della_cattura(Schermo& schermo, std::string_view etichetta);

}  // namespace qv::desktop::chiamate
