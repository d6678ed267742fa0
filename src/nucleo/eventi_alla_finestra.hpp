#pragma once
// The engine's events on their way to the main window: a drained batch as one JSON array, the
// content of locked or hidden chats blanked before it leaves, and the outcome of each expiry
// sweep. All of it runs on the pump's thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/pompa.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

class Nucleo;
struct Accumulo;

inline constexpr std::string_view kNucleoEventi = "nucleo-eventi";
inline constexpr std::string_view kNucleoScaduti = "nucleo-scaduti";

// The shell's events to one window by its label; nothing happens when it does not exist.
class Finestre {
 public:
  virtual ~Finestre() = default;
  virtual void emit_to(std::string_view finestra, std::string_view evento, std::string payload) = 0;
};

// For each kind, the members that carry a chat's content and are blanked when the chat is
// locked or hidden; none for the kinds that carry no content or belong to groups, which are
// never under discretion. The keys are in ascending byte order.
struct Oscuramento {
  std::string_view tipo;
  std::vector<std::string_view> membri;
};
const std::vector<Oscuramento>& blanking_table();

// The batch as the main window reads it; nothing when nothing is left to send. An event that
// cannot be written is left out and its kind logged; call signals never go to the main window.
std::optional<protocol::json::Value> events_to_json(const std::vector<client::ClientEvent>& eventi,
                                                    const std::function<void(std::string_view)>& log);

// Whether the chat is locked or hidden; a closed core or a failed lookup counts as locked.
bool chat_under_discrezione(const Nucleo& nucleo, std::string_view peer);
// The same, read once for the batch and then taken from `lotto`.
bool chat_under_discrezione(const Nucleo& nucleo, std::string_view peer, DiscrezioneDelLotto& lotto);

// Blanks what the table says in the events of locked or hidden chats (when the core state is
// registered) and emits the array to the main window.
void forward_nucleo_eventi(protocol::json::Value valore, const Nucleo* nucleo, DiscrezioneDelLotto& lotto,
                           Finestre& finestre);

// What the sweep hook reaches of the media registry, the banner memory and the opened-files
// registry; an empty hook is the state before that part exists.
struct GanciScaduti {
  std::function<void(const std::vector<std::string>& digests)> memoria_keep_chats;
  std::function<void(const std::vector<std::int64_t>&, const std::vector<std::int64_t>&)> forget_media_of_messages;
  std::function<void(std::uint64_t adesso_ms)> aperti_mark_expired;
};

void forward_nucleo_scaduti(const Scaduti& scaduti, Accumulo& accumulo, Finestre& finestre, const GanciScaduti& ganci,
                            std::uint64_t adesso_ms);

}  // namespace qv::desktop
