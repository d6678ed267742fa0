#pragma once
// The notification of a call that rings while its window is not in front: its title, when a
// view raises or withdraws it, and what its buttons do.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/esecuzione/orologio.hpp"
#include "sistema/toast.hpp"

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

// How long a call rings before its notification.
inline constexpr std::chrono::milliseconds kAvvisoDopo{1500};

// The notification of a call that began to ring: once the delay has passed on `dormi`, shown
// from the UI thread when the call still rings and its window is not in front. Why it could not
// be shown goes to `fallito`. Blocks its thread for the delay.
void show_call_toast_when_due(const std::function<void(esecuzione::Durata)>& dormi, guscio::Guscio& finestre,
                              const std::weak_ptr<Chiamate>& debole, Toast& toast, const std::string& titolo, bool video,
                              const Toast::OnCallActivated& attivata, const std::function<void(std::string)>& fallito);

inline constexpr std::uint8_t kAvvisoRispondi = 0;
inline constexpr std::uint8_t kAvvisoRifiuta = 1;

// "Rispondi" (never with the camera) and "Rifiuta" go to the call as the same actions from the
// window do; anything else shows and focuses the current call window, when there is one, on the
// window thread. Steps the call: not on the window thread.
void azione_avviso_chiamata(Chiamate& chiamate, guscio::Guscio& finestre, std::uint8_t codice);

}  // namespace qv::desktop::chiamate
