#pragma once
// The webview shell as the desktop program sees it: labelled windows, the command channel,
// the events sent to a window and the custom schemes. The managed states live with the
// command handler's application (comandi/dispatcher.hpp). Which back end
// runs (a real webview or the headless one of the tests) is known only in sistema/.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "sistema/guscio/etichette.hpp"
#include "sistema/maschera_della_cattura.hpp"

namespace qv::desktop::guscio {

inline constexpr std::string_view kOrigine = "morvane://localhost";
// This system's windows have no translucent backdrop.
inline constexpr std::string_view kFondoNonDisponibile = "questo sistema non ha il fondo traslucido";
using desktop::kFinestraPrincipale;

// A command's arguments: a JSON object as text, or raw bytes.
using Carico = std::variant<std::string, Bytes>;

// The one reply of an invocation: the value for the callback id, or a plain text for the
// error id. Whoever holds the last copy of an invocation that was never answered answers
// it with an error, so that no page waits for ever.
class Risposta {
 public:
  using Consegna = std::function<void(std::uint32_t id, std::string json)>;
  Risposta(std::uint32_t callback, std::uint32_t errore, Consegna consegna);

  // The command's value, as JSON text.
  void ok(std::string json) const;
  // The shell's refusal: a plain text, sent to the error id as a JSON string.
  void rifiuta(std::string_view testo) const;
  bool data() const;

 private:
  struct Stato;
  std::shared_ptr<Stato> stato_;
};

struct RichiestaDellaPagina {
  std::string finestra;  // the calling window's label
  std::string origine;   // the calling page's origin
  std::string nome;
  Carico carico;
  Risposta risposta;
};

// Hands an accepted invocation to the command handler, which answers it when it wishes.
using GestoreComandi = std::function<void(RichiestaDellaPagina)>;
// Whether a page in that window, of the application's own origin or not, may call the command:
// asked before the handler sees an invocation. An empty one permits nothing.
using PermessoDelComando = std::function<bool(std::string_view comando, std::string_view finestra, bool origine_propria)>;

// A response of a custom scheme.
struct RispostaSchema {
  int stato = 200;
  std::string mime;
  std::vector<std::pair<std::string, std::string>> intestazioni;
  Bytes corpo;
};
using GestoreSchema = std::function<RispostaSchema(std::string_view percorso)>;

// A request of a scheme answered off the UI thread: who asked, how, and its one range header.
struct RichiestaSchema {
  std::string finestra;  // the requesting window's label, empty when it is none of ours
  std::string metodo;
  std::string percorso;  // without the query
  std::optional<std::string> range;
};
// Answers once, from any thread.
using RispondiSchema = std::function<void(RispostaSchema)>;
using GestoreSchemaAsincrono = std::function<void(RichiestaSchema, RispondiSchema)>;

struct DichiarazioneFinestra {
  std::string etichetta;
  std::string pagina;  // path inside the application's origin, "/index.html"
  std::string titolo;
  int larghezza = 1100, altezza = 720;
  int larghezza_minima = 720, altezza_minima = 480;
  // A small window that only tells something: no frame, above the others, out of the taskbar,
  // fixed in size, not focused by its making, and no page but its own.
  bool avviso = false;
};

// Where a window stands, in physical pixels: the monitor that holds it and its outer width.
struct Collocazione {
  int x_del_monitor = 0, y_del_monitor = 0, larghezza_del_monitor = 0;
  int larghezza = 0;
};

// The tray icon's two entries, with the texts the interface supplies.
struct Vassoio {
  std::string apri = "Apri Morvane";
  std::string esci = "Esci da Morvane";
  std::function<void()> su_apri;
  std::function<void()> su_esci;
};

// A window's exclusion from screen capture. Where the system has none, the answer says so:
// that is not a failure.
enum class Catture : std::uint8_t { Escluse, Consentite, NonDisponibile };

// What a window asks of the program; each is called on the UI thread.
struct GestoriFinestra {
  // The address the page is about to leave for another origin; the navigation is refused.
  std::function<void(std::string_view indirizzo)> link_esterno{};
  // Close requested: true keeps the window open; otherwise it goes once its page has answered the
  // "congedo" event it listens to, within a bound.
  std::function<bool()> chiusura{};
  std::function<void(bool a_fuoco)> fuoco{};
  // The window came into view or left it: shown or hidden, restored or minimised.
  std::function<void(bool in_vista)> vista{};
  // The page finished loading.
  std::function<void()> caricata{};
  // Files dragged over the window: true while over it, false when they leave or are dropped;
  // a drop brings the local paths.
  std::function<void(bool sopra, std::vector<std::string> lasciati)> trascinamento{};
};

class Guscio {
 public:
  virtual ~Guscio() = default;

  // Builds a window hidden; its page is loaded from the application's origin.
  [[nodiscard]] virtual std::expected<void, std::string> crea_finestra(const DichiarazioneFinestra& dichiarazione,
                                                                       GestoriFinestra gestori) = 0;
  [[nodiscard]] virtual bool esiste(std::string_view etichetta) const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> mostra(std::string_view etichetta) = 0;
  virtual void nascondi(std::string_view etichetta) = 0;
  // The window exists, is shown, not minimised, and has the focus.
  [[nodiscard]] virtual bool in_primo_piano(std::string_view etichetta) = 0;
  // Closes the window for good; nothing when it does not exist.
  virtual void distruggi(std::string_view etichetta) = 0;
  // Un-minimises and focuses the window when it is visible.
  virtual void porta_davanti(std::string_view etichetta) = 0;
  // Delivers an event to the window's listeners of that name, from any thread.
  virtual void emetti(std::string_view etichetta, std::string_view evento, std::string json) = 0;
  // Runs the script in the window's page, from any thread; its failure is not reported.
  virtual void valuta(std::string_view etichetta, std::string script) = 0;
  // Clears what the window's web content kept (cache, storage, cookies) and waits for it; a
  // window that does not exist has nothing to clear. Not from the UI thread.
  [[nodiscard]] virtual std::expected<void, std::string> togli_dati_di_navigazione(std::string_view etichetta) = 0;
  // Whether the window's theme is dark; none when it cannot be told.
  [[nodiscard]] virtual std::optional<bool> tema_scuro(std::string_view etichetta) = 0;
  // The translucent backdrop, dark or light, or the failure's text.
  [[nodiscard]] virtual std::expected<void, std::string> applica_fondo(std::string_view etichetta, bool scuro) = 0;
  // Keeps the window out of taskbar previews and switches its exclusion from capture; what
  // the window is left with, or the failure's text.
  [[nodiscard]] virtual std::expected<Catture, std::string> escludi_dalle_catture(std::string_view etichetta,
                                                                                  bool escluse) = 0;
  [[nodiscard]] virtual Catture catture(std::string_view etichetta) = 0;
  // The window's handle in the windowing system (its X window id); none when it has none.
  [[nodiscard]] virtual std::optional<ManigliaNativa> maniglia(std::string_view etichetta) = 0;
  // Every window of the application, by label in byte order.
  [[nodiscard]] virtual std::vector<std::string> etichette() const = 0;
  // Shown (not hidden); false for a window that does not exist.
  [[nodiscard]] virtual bool visibile(std::string_view etichetta) const = 0;
  // None when the monitor or the window's size cannot be read.
  [[nodiscard]] virtual std::optional<Collocazione> collocazione(std::string_view etichetta) = 0;
  // To that place, in physical pixels; nothing when the window does not exist.
  virtual void sposta(std::string_view etichetta, int x, int y) = 0;
  // The icon "morvane-vassoio" in the notification area; once.
  [[nodiscard]] virtual std::expected<void, std::string> crea_vassoio(Vassoio vassoio) = 0;
  // Nothing when there is no tray; a later `crea_vassoio` builds it anew.
  virtual void togli_vassoio() = 0;
  // The tray's hover text; nothing when there is no tray.
  virtual void suggerimento_del_vassoio(std::string testo) = 0;
  // The texts of the tray's two entries, now and for a tray made later.
  virtual void testi_del_vassoio(std::string apri, std::string esci) = 0;
  // The window's taskbar badge: the count and its 32 by 32 RGBA image, or none to take it away.
  // The system shows what it can of it; nothing when the window does not exist.
  virtual void imposta_distintivo(std::string_view etichetta, std::uint32_t quanti, std::optional<Bytes> immagine) = 0;
  // Nothing when the window does not exist.
  virtual void imposta_titolo(std::string_view etichetta, std::string titolo) = 0;
  // Posts the function to the UI thread, which runs it once its loop turns: from the UI thread
  // itself too, never at once.
  virtual void sul_filo_della_finestra(std::function<void()> lavoro) = 0;
  // Whether the caller is the UI thread.
  [[nodiscard]] virtual bool nel_filo_della_finestra() const = 0;
  // Runs the loop until `esci`; gives the exit code.
  virtual int esegui() = 0;
  // Ends the loop once the main window's page has answered its "congedo", within a bound.
  virtual void esci(int codice) = 0;
};

// The work's result on the UI thread: run at once when the caller is that thread (its loop may
// not run yet), else posted and waited for.
template <class F>
std::invoke_result_t<F&> on_window_thread(Guscio& guscio, F lavoro) {
  if (guscio.nel_filo_della_finestra()) return lavoro();
  auto fatto = std::make_shared<std::promise<std::invoke_result_t<F&>>>();
  auto esito = fatto->get_future();
  guscio.sul_filo_della_finestra([&lavoro, fatto] {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      lavoro();
      fatto->set_value();
    } else {
      fatto->set_value(lavoro());
    }
  });
  return esito.get();
}

}  // namespace qv::desktop::guscio
