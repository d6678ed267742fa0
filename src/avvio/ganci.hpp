#pragma once
// The desktop's own reactions to the engine's events, run on the pump's thread before each
// batch goes to the main window, and the hooks that tie the pump to the program.

#include <span>

#include "lib/fatto.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

class Nucleo;
class Programma;
class StatiGestiti;
namespace guscio {
class Guscio;
}

// The shell's windows as the event writers reach them.
class FinestreDelGuscio final : public Finestre {
 public:
  explicit FinestreDelGuscio(guscio::Guscio& guscio) : guscio_(guscio) {}
  void emit_to(std::string_view finestra, std::string_view evento, std::string payload) override;

 private:
  guscio::Guscio& guscio_;
};

// The raw hook: the batch's chats' discretion is read through `lotto`, which the batch's JSON
// hook then goes on with.
void handle_engine_events(Programma& programma, std::span<const client::ClientEvent> eventi,
                          DiscrezioneDelLotto& lotto);

// Installs the raw and JSON hooks in the pump's slot and starts the pump: the set-up's last
// step. The failure is the pump thread's.
[[nodiscard]] Fatto install_nucleo_hooks(Programma& programma);

// The body of "morvane-chiave-nuova". A detachment is believed only when the open client's
// store recorded one (after a device list verified under the account key): an event alone
// renews and wipes nothing. False when nothing was renewed.
bool renew_if_detached(Nucleo& nucleo);

// The core was closed for a store-key renewal: nothing the old core served stays reachable (the
// media handles, the link previews and their pictures, the expired ids not yet collected, what
// the main window's web content kept) and a recording in progress stops. Not on the UI thread.
void on_nucleo_closed(const StatiGestiti& stati, guscio::Guscio* finestre);

// The main window lost focus: every chat unlocked with the passphrase closes again.
void main_window_focus_lost(const StatiGestiti& stati);

}  // namespace qv::desktop
