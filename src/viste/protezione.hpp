#pragma once
// Whether the main window must be kept out of captures: the chats whose people asked that
// screenshots be prevented, the chat open in the main window, the media registry's protected
// items of it, the hold that lasts until the interface has drawn the next view, and a screen
// share. One rule decides, always under this state's lock, which is taken before the
// registry's own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

// What a change did to the need for protection: off, on, or as it was.
enum class CambioProtezione : std::uint8_t { Spenta = 0, Accesa = 1, Uguale = 2 };

// A group's chat key: "group:" and its id.
std::string group_chat_key(std::string_view group_id);

// What the rule reads and sets in the media registry. Until the registry is joined there are
// no media of it to hold the window or to drop.
class MediaProtetti {
 public:
  virtual ~MediaProtetti() = default;
  // Forgets the items of every other chat.
  virtual void set_open_chat(const std::optional<std::string>& chiave) = 0;
  virtual bool has_protected_of_open_chat() = 0;
  // Protected items are served only while this is on.
  virtual void set_protezione_attiva(bool attiva) = 0;
  virtual void drop_protected_items() = 0;
};

// Switches the main window's exclusion; whether the window is really kept out of captures (a
// system without the exclusion answers false and still counts as switched); failure: the window
// operation's text.
using InterruttoreFinestra = std::function<std::expected<bool, std::string>(bool on)>;

// When the main window's exclusion is decided again: the protected chats changed, or a screen
// share that covered the window ended.
enum class Dopo : std::uint8_t { CambioDelleChat, Condivisione };

class Protezione {
 public:
  bool chat_niente_schermate(std::string_view chiave);
  bool capture_protection_due();
  CambioProtezione mark_protected_chat(std::string_view chiave, bool attivo);
  CambioProtezione apply_niente_schermate_events(std::span<const client::ClientEvent> eventi);
  // A batch of the engine's events: the screenshot choices it carries taken in, then the
  // exclusion decided again, as after a drawn view. Whether it is applied afterwards.
  [[nodiscard]] std::expected<bool, std::string> follow_engine_events(std::span<const client::ClientEvent> eventi,
                                                                      const InterruttoreFinestra& finestra);
  // The exclusion decided again. Whether it is applied afterwards. After a share the window is
  // switched again whatever it was, since the cover changed it behind this state's back; a
  // failure there drops the protected media and hides the window as any failed switch on does.
  [[nodiscard]] std::expected<bool, std::string> decisione_finestra_principale(Dopo dopo,
                                                                               const InterruttoreFinestra& finestra);
  // A screen share covered the main window: it holds the exclusion until the share ends;
  // `esclusa` whether the cover really kept it out of captures (else it is only black in ours).
  void covered_by_share(bool esclusa);
  void join_registry(std::shared_ptr<MediaProtetti> registro);
  // Only for the tests of the rule: the core start turns the switch on and nothing turns it off.
  void set_global_switch(bool acceso);

  // The chat now on screen, or none: its generation, one more at every call. The exclusion
  // never goes off here: while applied it is held until that generation is drawn, and when
  // needed it is switched on again.
  [[nodiscard]] std::expected<std::uint32_t, std::string> open_conversation(std::optional<std::string> chiave,
                                                                            const InterruttoreFinestra& finestra);
  // The interface drew generation `giro`: the hold ends when that is the current one and no
  // protected item of the open chat is left. Whether the exclusion is applied afterwards.
  [[nodiscard]] std::expected<bool, std::string> view_drawn(std::uint32_t giro, const InterruttoreFinestra& finestra);
  bool applicata();
  // A history page is about to show media of the open chat: when protected items of it are
  // registered the window is held and kept out of captures (a failed switch drops them), and
  // `costruisci` registers the page's media under this state's lock.
  void show_page_media(const InterruttoreFinestra& finestra, const std::function<void()>& costruisci);

 private:
  template <class F>
  CambioProtezione change(F cambia);
  bool due_locked() const;
  // Switching on fails safe: nothing protected stays servable while the window may be captured.
  std::expected<void, std::string> switch_on_locked(const InterruttoreFinestra& finestra);
  std::expected<bool, std::string> decide_protection(const InterruttoreFinestra& finestra);

  std::mutex mutex_;
  std::optional<std::string> aperta_;
  std::set<std::string, std::less<>> protette_;
  std::shared_ptr<MediaProtetti> registro_;
  std::uint32_t giro_ = 0;
  bool sempre_ = true;
  bool applicata_ = false;
  // Applied on a system that cannot keep the window out of captures: protected media stay unserved.
  bool senza_esclusione_ = false;
  bool trattenuta_ = false;
  bool condivisione_ = false;
};

}  // namespace qv::desktop
