#pragma once
// The chats whose people asked that screenshots be prevented, beside the chat open in the main
// window, and whether the main window must be kept out of captures now.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/eventi/da_sollevare.hpp"
#include "qv/client/eventi/eventi.hpp"

namespace qv::desktop {

// What a change did to the window's protection: off, on, or as it was.
enum class CambioProtezione : std::uint8_t { Spenta = 0, Accesa = 1, Uguale = 2 };

// A group's chat key: "group:" and its id.
std::string group_chat_key(std::string_view group_id);

class Protezione {
 public:
  bool chat_niente_schermate(std::string_view chiave);
  bool capture_protection_due();
  CambioProtezione mark_protected_chat(std::string_view chiave, bool attivo);
  CambioProtezione apply_niente_schermate_events(const std::vector<client::ClientEvent>& eventi);
  CambioProtezione apply_niente_schermate_events(const std::vector<client::EventoDaSollevare>& eventi);
  // The chat now open in the main window, or none.
  CambioProtezione set_open_chat(std::optional<std::string> chiave);
  // Only for the tests of the rule: the core start turns the switch on and nothing turns it off.
  void set_global_switch(bool acceso);

 private:
  template <class F>
  CambioProtezione change(F cambia);
  bool due_locked() const;

  std::mutex mutex_;
  std::optional<std::string> aperta_;
  std::set<std::string, std::less<>> protette_;
  bool interruttore_ = true;
};

}  // namespace qv::desktop
