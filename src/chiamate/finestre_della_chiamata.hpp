#pragma once
// The one thread that owns the call windows, "morvane-finestra-chiamata": it presents a window
// when a delivery asks for one, closes it when asked (left in view with the call's end on it, then
// hidden and destroyed once that has been read, on the clock it is given),
// queues every other action for the current window, and wakes the window's page after each
// delivery and each view; the window's media stack plays what the window has queued, and goes
// with the window. It also covers the application's windows while the call's veil is on, and
// keeps the call window out of captures while a protected screen is received. Everything reaches
// it through one channel, so window and media operations never run on a cell's thread and never
// overlap.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chiamate/finestra.hpp"
#include "chiamate/media_della_finestra.hpp"
#include "chiamate/schermo.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/server_del_suono.hpp"

namespace qv::desktop::chiamate {

struct Sveglia {};
// Whether a protected screen of another participant is being received, before each view.
struct SchermoProtetto {
  bool ricevuto = false;
};
// A delay the thread armed ran out; one armed again or called off since counts for nothing.
struct Scaduto {
  std::uint64_t turno = 0;
};
using MessaggioAllaFinestra = std::variant<std::vector<chiamata::AzioneMedia>, Sveglia, SchermoProtetto, Scaduto>;

// Unbounded, many senders, one receiver; once closed, what is sent is dropped.
class CanaleDellaFinestra {
 public:
  void manda(MessaggioAllaFinestra messaggio);
  void chiudi();
  // The next message, or none once the channel is closed and empty.
  std::optional<MessaggioAllaFinestra> ricevi();

 private:
  std::mutex lock_;
  std::condition_variable arrivato_;
  std::deque<MessaggioAllaFinestra> messaggi_;  // under lock_
  bool chiuso_ = false;                         // under lock_
};

// What one delivery asks of the windows.
struct LetturaDelLotto {
  bool presenta = false;
  // A "chiudi-finestra" with no "presenta" after the last one.
  bool chiudi = false;
  // The veil as the delivery leaves it: none when unchanged. A window presented or closed has no
  // veil of its own, so both turn it off.
  std::optional<bool> velo;
};
LetturaDelLotto read_batch(const std::vector<chiamata::AzioneMedia>& azioni);

// How long a closed call window stays in view with its call's end: the longest end, a call that
// did not connect with its reason, is read in that time.
inline constexpr std::chrono::milliseconds kDistruggiDopo{6000};
// A veil off followed soon by another on leaves the cover as it is.
inline constexpr std::chrono::milliseconds kScopriDopo{1500};
inline constexpr std::string_view kScriptSveglia = R"(window.dispatchEvent(new Event("morvane-sveglia")))";
// What this PC lacks for the call, told to the page with every wake, so that a page loaded late
// still hears it: {suono, telecamera, connessione}, the last the reason a connection could not
// be made, or null.
std::string script_delle_mancanze(const MancanzeDellaChiamata& mancanze);

// The window's media's question of the session's sound server (OpzioniDeiMedia::chiedi_il_suono),
// on a thread of its own, "morvane-suono": a server that accepts and never answers holds it for
// seconds, which the window thread must not wait out. Each answer is followed by an empty delivery
// on the channel, which wakes the window thread to play what waited for it.
std::function<void(std::function<void(bool)>)> domanda_del_suono(
    std::shared_ptr<CanaleDellaFinestra> canale, std::chrono::milliseconds attesa = kAttesaDelServerDelSuono);

// What the thread works with beside the windows.
struct CompagniDellaFinestra {
  // Why a window could not be made or shown; it hangs the call up.
  std::function<void(std::string)> fallita;
  // Plays each delivery's actions as the current window takes them; without it they wait in
  // the window's queue for its page.
  MediaDellaFinestra* media = nullptr;
  // The user's close button on a call window, on the UI thread: true keeps the window open.
  std::function<bool(const std::string& etichetta)> chiusura;
  // How a delay is waited out, on a thread of its own: the program's clock.
  std::function<void(esecuzione::Durata)> dormi;
};

// The thread's body, on the schermo's windows and current call window; it returns once the
// channel is closed, with the windows uncovered. A delay's end comes back through the channel,
// which its waiting thread holds.
void gestisci_finestre_della_chiamata(Schermo& schermo, std::shared_ptr<CanaleDellaFinestra> canale,
                                      const CompagniDellaFinestra& compagni);

}  // namespace qv::desktop::chiamate
