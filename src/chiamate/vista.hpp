#pragma once
// The call view as the interface gets it, emitted or asked for: the chat's no-screenshots
// setting on it, and a one-to-one peer whose chat is hidden or locked shown as the program, any
// other named as the chat list names the contact.

#include <functional>
#include <mutex>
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

// Without a core the peer is hidden; without the protection no chat is protected.
chiamata::CallView view_for_the_interface(chiamata::CallView vista, const Nucleo* nucleo, Protezione* protezione,
                                          NomeDellaChiamata& nomi);

}  // namespace chiamate
}  // namespace qv::desktop
