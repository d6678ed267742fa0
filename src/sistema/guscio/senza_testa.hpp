#pragma once
// The headless shell of the unit tests: invocations go in from the test, replies and events
// are captured. The thread that makes it is its UI thread; as in the real shell, work posted to
// that thread waits until its loop turns: in `esegui`, in `gira`, and while `invoca` waits for
// its reply (the page's call comes while the loop runs).

#include <condition_variable>
#include <deque>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "sistema/guscio/canale.hpp"
#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {

struct EventoCatturato {
  std::string finestra;
  std::string evento;
  std::string json;
};

struct RispostaCatturata {
  bool ok = false;  // false: the error id was answered
  std::string json;
};

class GuscioSenzaTesta final : public Guscio {
 public:
  // Without a permission test no command reaches the handler.
  explicit GuscioSenzaTesta(GestoreComandi gestore, PermessoDelComando permesso = {})
      : canale_(std::move(gestore), std::move(permesso)) {}

  // Sends an invocation as a page of that origin in that window would, and waits for its one
  // reply.
  RispostaCatturata invoca(std::string finestra, std::string nome, Carico carico = std::string("{}"),
                           std::string origine = std::string(kOrigine));
  std::vector<EventoCatturato> eventi() const;
  bool visibile(std::string_view etichetta) const;
  // The window's navigation handler, as the webview would call it.
  bool naviga(std::string_view etichetta, std::string_view indirizzo);

  std::expected<void, std::string> crea_finestra(const DichiarazioneFinestra& dichiarazione,
                                                 GestoriFinestra gestori) override;
  bool esiste(std::string_view etichetta) const override;
  std::expected<void, std::string> mostra(std::string_view etichetta) override;
  void nascondi(std::string_view etichetta) override;
  void porta_davanti(std::string_view etichetta) override;
  bool in_primo_piano(std::string_view etichetta) override;
  void distruggi(std::string_view etichetta) override;
  // As the user focuses the window or minimises it.
  void imposta_fuoco(std::string_view etichetta, bool a_fuoco);
  void emetti(std::string_view etichetta, std::string_view evento, std::string json) override;
  void valuta(std::string_view etichetta, std::string script) override;
  std::optional<bool> tema_scuro(std::string_view) override { return std::nullopt; }
  std::expected<void, std::string> applica_fondo(std::string_view, bool) override;
  std::expected<Catture, std::string> escludi_dalle_catture(std::string_view etichetta, bool escluse) override;
  Catture catture(std::string_view etichetta) override;
  // No window here has a native one.
  std::optional<std::uint64_t> maniglia_nativa(std::string_view) override { return std::nullopt; }
  // What every later change of a window's exclusion answers; at first, as on X11 and Wayland,
  // that the system has none.
  void simula_catture(std::expected<Catture, std::string> risposta);
  // The scripts run in a window's page, oldest first.
  std::vector<std::string> valutati(std::string_view etichetta) const;
  // As the webview reports a finished load.
  void carica(std::string_view etichetta);
  std::expected<void, std::string> crea_vassoio(Vassoio vassoio) override;
  void togli_vassoio() override;
  void suggerimento_del_vassoio(std::string testo) override;
  void testi_del_vassoio(std::string apri, std::string esci) override;
  void imposta_titolo(std::string_view etichetta, std::string titolo) override;
  void imposta_distintivo(std::string_view etichetta, std::uint32_t quanti, std::optional<Bytes> immagine) override;
  // The badge's image as last set; none when there is none or no such window.
  std::optional<Bytes> distintivo(std::string_view etichetta) const;
  std::expected<void, std::string> togli_dati_di_navigazione(std::string_view etichetta) override;
  // How many times the window's browsing data were cleared.
  std::size_t dati_tolti(std::string_view etichetta) const;

  // What the window's title, the tray's hover text and entries show; none for what is missing.
  std::optional<std::string> titolo(std::string_view etichetta) const;
  std::optional<std::string> suggerimento() const;
  std::optional<std::pair<std::string, std::string>> testi_del_vassoio() const;
  // The tray's entries, as a click on them would run them; false while there is no tray.
  bool clicca_vassoio(bool apri);
  // The close button of the window: true when the window stayed open.
  bool chiudi(std::string_view etichetta);
  void sul_filo_della_finestra(std::function<void()> lavoro) override;
  bool nel_filo_della_finestra() const override { return std::this_thread::get_id() == filo_; }
  // One turn of the loop on the UI thread: the work posted so far, and what it posts in turn.
  void gira();
  int esegui() override;
  void esci(int codice) override;

 private:
  struct Finestra {
    GestoriFinestra gestori{};
    bool visibile = false;
    bool a_fuoco = false;
    std::vector<std::string> valutati{};
    std::string titolo{};
    std::optional<Bytes> distintivo{};
    std::size_t dati_tolti = 0;
  };
  // Runs the posted work until `fatto` holds, under the lock it takes and gives back.
  void run_loop_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& fatto);

  Canale canale_;
  const std::thread::id filo_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  // Told of new posted work, an exit and a reply.
  std::condition_variable fine_;
  std::deque<std::function<void()>> in_coda_;
  std::map<std::string, Finestra, std::less<>> finestre_;
  std::vector<EventoCatturato> eventi_;
  std::optional<int> uscita_;
  std::optional<Vassoio> vassoio_;
  std::string suggerimento_;
  std::expected<Catture, std::string> catture_ = Catture::NonDisponibile;
  std::string testo_apri_ = Vassoio{}.apri, testo_esci_ = Vassoio{}.esci;
};

}  // namespace qv::desktop::guscio
