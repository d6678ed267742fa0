#pragma once
// The call view as the interface gets it, emitted or asked for: the chat's no-screenshots
// setting on it, and a one-to-one peer whose chat is hidden or locked shown as the program, any
// other named as the chat list names the contact.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/chiamata/vista/call_view.hpp"

namespace qv::desktop {

class Nucleo;
class Protezione;

namespace chiamate {

inline constexpr std::string_view kPariDiscreto = "Morvane";

// The contact's name for the call under way: the store is read once per call and peer, not at
// each view.
class NomeDellaChiamata {
 public:
  // `cerca` runs, outside the lock, only for a call or a peer other than the one held.
  std::string per(std::string_view call_id, std::string_view peer, const std::function<std::string()>& cerca);

 private:
  std::mutex lock_;
  std::string call_id_;  // under lock_
  std::string peer_;     // under lock_
  std::string nome_;     // under lock_
};

// The chat of the views emitted: "group:" and the group's id, the peer, or none once the call is
// over. A view of another chat than the last one's is when its setting is asked of the core.
class ChiaveDellaVista {
 public:
  // The view's chat when it differs from the last view's; none when unchanged or gone.
  std::optional<std::string> chiave_della_chat(const chiamata::CallView& vista);

 private:
  std::mutex lock_;
  std::optional<std::string> chiave_;  // under lock_
};

// A call's chat may ban screenshots though no window showed it this run: the core is asked
// (`bandita`: none when it cannot tell), and a setting the protection did not hold is taken in
// before the view is built. Whether it changed: the main window's exclusion is then due again.
bool controlla_protezione_della_chat(const std::string& chiave, Protezione& protezione,
                                  const std::function<std::optional<bool>(std::string_view)>& bandita);

// Without a core the peer is hidden; without the protection no chat is protected.
chiamata::CallView view_for_the_interface(chiamata::CallView vista, const Nucleo* nucleo, Protezione* protezione,
                                          NomeDellaChiamata& nomi);

}  // namespace chiamate
}  // namespace qv::desktop
