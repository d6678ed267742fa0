#pragma once
// The event pump: one thread, "morvane-pompa", that runs the expiry sweep once a second,
// drains the engine's events as they are queued, at most a batch a frame, hands each batch to
// the desktop's reactions and then, as JSON, to the main window, gives the heap back once the
// events have stopped for a while, and keeps the group key packages published after every
// `connected` event on a second thread, "morvane-key-package".

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lib/fatto.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

class Client;
class Nucleo;

// The least time between two batches: what comes meanwhile goes in the next, so that a burst
// reaches the window about a frame's worth at a time, not one batch per message, each of which
// the page would parse, apply and draw.
inline constexpr esecuzione::Durata kTraDueLotti = std::chrono::milliseconds(16);

struct Scaduti {
  std::vector<std::int64_t> messages;
  std::vector<std::int64_t> group_messages;
  std::optional<std::vector<std::string>> digests;
};

// The keyed digests of every chat the core knows: conversations, severed contacts, groups;
// none when the key or any list is missing.
std::optional<std::vector<std::string>> known_chat_digests(Client& client);

// Whether each chat a batch names is hidden or locked, as read the first time the batch asked:
// its forwarding, rows and notices all ask, about every message, and each read opens the sealed
// setting while holding the store the engine's receiving waits for. Made anew for each batch and
// handed to all its hooks, so a setting changed meanwhile holds from the next batch on.
struct DiscrezioneDelLotto {
  std::map<std::string, bool, std::less<>> lette;
};

using GancioGrezzo = std::function<void(std::span<const client::ClientEvent>, DiscrezioneDelLotto&)>;
using GancioJson = std::function<void(protocol::json::Value, DiscrezioneDelLotto&)>;
using GancioScaduti = std::function<void(const Scaduti&)>;

// How many account archives are being written or read. Each holds the store for its whole run:
// the sweep, which needs the store, waits until none is, so that the pump keeps forwarding their
// progress to the window meanwhile.
using ArchiviInCorso = std::atomic<int>;

class ArchivioInCorso {
 public:
  explicit ArchivioInCorso(std::shared_ptr<ArchiviInCorso> conto) : conto_(std::move(conto)) { conto_->fetch_add(1); }
  ~ArchivioInCorso() { conto_->fetch_sub(1); }
  ArchivioInCorso(const ArchivioInCorso&) = delete;
  ArchivioInCorso& operator=(const ArchivioInCorso&) = delete;

 private:
  std::shared_ptr<ArchiviInCorso> conto_;
};

// The pump's slot in the core, under `Nucleo::pompa_mutex`. Without a raw hook the pump is
// never started.
struct Pompa {
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  // Wakes the running life's wait for events, so that a stop ends it at once.
  std::function<void()> wake;
  std::thread thread;
  std::shared_ptr<const GancioGrezzo> raw_hook;
  std::shared_ptr<const GancioJson> json_hook;
};

// Shared by the pump and its key-package threads; made anew at every start.
struct KeyPackageWork {
  std::atomic<bool> running{false};
  std::atomic<bool> again{false};
};

// What one pump life holds: the open client, its hooks, and how it waits.
struct VitaDellaPompa {
  std::shared_ptr<Client> client;
  std::shared_ptr<const GancioGrezzo> raw_hook;
  std::shared_ptr<const GancioJson> json_hook;
  std::shared_ptr<const GancioScaduti> sweep_hook;
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::shared_ptr<esecuzione::Orologio> orologio;
  std::function<void(esecuzione::Durata)> dormi;
  std::function<void(std::string_view)> log;
  // None: no archive ever holds the store back from the sweep.
  std::shared_ptr<const ArchiviInCorso> archivi_in_corso;
  // Gives the heap freed by a burst of events back, once the burst has settled.
  std::function<void()> restituisci;
};

// Called with `pompa_mutex` held. Nothing to do without a raw hook or while the core is not
// ready; the failure is the system's, when the thread cannot be made.
Fatto start_pompa(Nucleo& nucleo);
// Sets the stop flag, wakes the pump and waits for its thread, unless called from it.
void stop_pompa(Pompa& pompa);

// The thread's body, until the stop flag is set; the key-package thread it started is waited
// for before it returns.
void pompa_loop(const VitaDellaPompa& vita);
// One series of key-package attempts, again while `again` was set during it.
void key_package_loop(const VitaDellaPompa& vita, KeyPackageWork& lavoro);

}  // namespace qv::desktop
