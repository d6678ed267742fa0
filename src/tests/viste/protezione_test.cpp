// Which chats are protected from capture, and what a change does to the main window.

#include <gtest/gtest.h>

#include "viste/protezione.hpp"

namespace qv::desktop {
namespace {

using client::eventi::GroupNienteSchermate;
using client::eventi::NienteSchermate;

// Answers success whatever it is asked, so opening a conversation in these tests never fails
// because of the window.
const InterruttoreFinestra kRegge = [](bool) -> std::expected<bool, std::string> { return true; };

TEST(Protezione, WithTheSwitchOnAsTheCoreStartsItNothingChangesTheWindow) {
  Protezione p;
  // A new Protezione has the global switch on, so protection is due before any chat is open.
  EXPECT_TRUE(p.capture_protection_due());
  ASSERT_TRUE(p.open_conversation("p", kRegge));
  EXPECT_EQ(p.mark_protected_chat("p", true), CambioProtezione::Uguale);
  EXPECT_EQ(p.mark_protected_chat("p", false), CambioProtezione::Uguale);
  EXPECT_EQ(p.apply_niente_schermate_events(std::vector<client::ClientEvent>{NienteSchermate{"p", true}}),
            CambioProtezione::Uguale);
  // The mark is recorded even though the window did not change, so it is there if the switch goes
  // off later.
  EXPECT_TRUE(p.chat_niente_schermate("p"));
}

TEST(Protezione, WithTheSwitchOffTheOpenChatDecides) {
  Protezione p;
  p.set_global_switch(false);
  EXPECT_FALSE(p.capture_protection_due());
  EXPECT_EQ(p.mark_protected_chat("q", true), CambioProtezione::Uguale);  // no chat open
  ASSERT_TRUE(p.open_conversation("p", kRegge));
  EXPECT_EQ(p.mark_protected_chat("p", true), CambioProtezione::Accesa);
  // Only a change of the window's state is reported; marking the same chat again gives Uguale.
  EXPECT_EQ(p.mark_protected_chat("p", true), CambioProtezione::Uguale);
  EXPECT_EQ(p.mark_protected_chat("q", false), CambioProtezione::Uguale);  // not the open one
  EXPECT_EQ(p.mark_protected_chat("p", false), CambioProtezione::Spenta);
  // The batch gives one answer. The event for "x" concerns a chat that is not open and the Typing
  // event carries no protection, so Accesa comes from the last event, "p" having been unprotected
  // just above.
  EXPECT_EQ(p.apply_niente_schermate_events(std::vector<client::ClientEvent>{
                NienteSchermate{"x", true}, client::eventi::Typing{"p", true}, NienteSchermate{"p", true}}),
            CambioProtezione::Accesa);
}

TEST(Protezione, AGroupEventKeysTheGroupsChatNotItsBareId) {
  Protezione p;
  p.apply_niente_schermate_events(std::vector<client::ClientEvent>{GroupNienteSchermate{"ab", "", true, false}});
  EXPECT_TRUE(p.chat_niente_schermate("group:ab"));
  EXPECT_FALSE(p.chat_niente_schermate("ab"));
  // The second event clears the mark under the same "group:ab" key that the first one set.
  p.apply_niente_schermate_events(std::vector<client::ClientEvent>{GroupNienteSchermate{"ab", "", false, false}});
  EXPECT_FALSE(p.chat_niente_schermate("group:ab"));
}

}  // namespace
}  // namespace qv::desktop
