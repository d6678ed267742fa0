#pragma once
// The notification of a call that rings while its window is not in front: its title, when a
// view raises or withdraws it, and what its buttons do.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {
struct Chiamate;
namespace guscio {
class Guscio;
}
}  // namespace qv::desktop

namespace qv::desktop::chiamate {

// A group call shows the group's name; a locked or hidden chat (or a core not there to ask)
// shows only the product's name; else the caller's name without its "#" tag.
std::string titolo_avviso_chiamata(const std::optional<std::string>& nome_gruppo, const std::optional<std::string>& peer,
                                   bool discreto);

// The phase of the last view emitted, shared by every thread that emits one.
struct FaseDellAvviso {
  std::mutex lock;
  std::string precedente = "libera";  // under lock
};

enum class PassoDellAvviso { Niente, Mostra, Ritira };

// Records the new view's phase: entering "in-arrivo" raises the notification, leaving it
// withdraws it.
PassoDellAvviso passo_dell_avviso(FaseDellAvviso& fase, std::string_view nuova);

inline constexpr std::uint8_t kAvvisoRispondi = 0;
inline constexpr std::uint8_t kAvvisoRifiuta = 1;

// "Rispondi" (never with the camera) and "Rifiuta" go to the call as the same actions from the
// window do; anything else shows and focuses the current call window, when there is one, on the
// window thread. Steps the call: not on the window thread.
void azione_avviso_chiamata(Chiamate& chiamate, guscio::Guscio& finestre, std::uint8_t codice);

}  // namespace qv::desktop::chiamate
