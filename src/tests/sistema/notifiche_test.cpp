/*
 * Checks how message, missed-call and group notices are worded or withheld, and what a click on
 * one leaves behind. The notice builders get the chat's facts and a context snapshot as arguments
 * and return an optional text, so tables of cases can compare whole results, where an empty
 * optional means that no notice is shown. The remaining tests drive a Notifiche object, which
 * holds the interface's wording, the open conversation and the tag of the chat to open. Fallback
 * wording in the tables comes from a freshly built one.
 */
#include <string>

#include <gtest/gtest.h>

#include "sistema/notifiche.hpp"

namespace qv::desktop {
namespace {

// A new object each time, so the expected "Nuovo messaggio" and "Gruppo" are its initial wording
// and no test's changes reach another.
ContestoNotifiche contesto() { return Notifiche().notifiche_snapshot(); }

// The notice that gives nothing away: neither sender nor text, and no chat tag in the third field.
TestoNotifica generica(bool suono) { return {"Morvane", "Nuovo messaggio", std::nullopt, suono}; }

TEST(ShortenForNotification, CutsAtTheLimitWithAnEllipsis) {
  std::string sessantaquattro(64, 'x');
  EXPECT_EQ(shorten_for_notification(sessantaquattro, 64), sessantaquattro);
  EXPECT_EQ(shorten_for_notification(sessantaquattro + "y", 64), std::string(63, 'x') + "\u2026");
  // The limit counts characters, not bytes: each of the 65 letters takes two bytes in UTF-8, and
  // the cut keeps 63 of them, 126 bytes, plus the ellipsis as the 64th. A cut by bytes could split
  // a letter.
  std::string accentate;
  for (int i = 0; i < 65; ++i) accentate += "\u00e8";
  auto corta = shorten_for_notification(accentate, 64);
  EXPECT_EQ(corta, accentate.substr(0, 63 * 2) + "\u2026");
  // Invisible and direction-changing characters go, and the spaces on either side of them become
  // one. A text made only of these ends up empty, which lets the callers treat it as missing.
  EXPECT_EQ(shorten_for_notification("  Ada \u200b\u202e Byron  ", 64), "Ada Byron");
  EXPECT_EQ(shorten_for_notification(" \u200b ", 64), "");
}

// With suono_chat false throughout, only the level 2 row expects a silent notice; the others that
// show one expect sound.
TEST(DirectNotification, FollowsTheChatsFactsAndLevel) {
  InfoNotificaChat ada{.nome = "Ada", .silenziata = false, .bloccata = false, .richiesta = false, .livello = 0,
                       .suono_chat = false};
  // Changes a copy, so each row differs from the base facts in one field and no row affects the
  // next.
  auto con = [&](auto cambia) {
    auto info = ada;
    cambia(info);
    return std::optional(info);
  };
  struct Caso {
    const char* nome;
    std::optional<InfoNotificaChat> info;
    std::string testo;
    bool aperta;
    bool discreta;
    std::optional<TestoNotifica> attesa;
  } casi[] = {
      {"level 0", ada, "ciao", false, false, TestoNotifica{"Ada", "ciao", "a:ada.01", true}},
      {"level 0 without text", ada, " ", false, false, TestoNotifica{"Ada", "Nuovo messaggio", "a:ada.01", true}},
      {"level 1", con([](auto& i) { i.livello = 1; }), "ciao", false, false,
       TestoNotifica{"Ada", "Nuovo messaggio", "a:ada.01", true}},
      {"level 2 keeps the chat's sound", con([](auto& i) { i.livello = 2; }), "ciao", false, false, generica(false)},
      {"level 3 shows nothing", con([](auto& i) { i.livello = 3; }), "ciao", false, false, std::nullopt},
      {"muted", con([](auto& i) { i.silenziata = true; }), "ciao", false, false, std::nullopt},
      {"blocked", con([](auto& i) { i.bloccata = true; }), "ciao", false, false, std::nullopt},
      {"request", con([](auto& i) { i.richiesta = true; }), "ciao", false, false, generica(true)},
      {"looked at", ada, "ciao", true, false, std::nullopt},
      {"no facts", std::nullopt, "ciao", false, false, generica(true)},
      {"no facts, looked at", std::nullopt, "ciao", true, false, std::nullopt},
      {"no facts, hidden or core closed", std::nullopt, "ciao", false, true, std::nullopt},
  };
  for (const auto& caso : casi) {
    EXPECT_EQ(direct_notification("ada.01", caso.testo, caso.info, contesto(), caso.aperta, caso.discreta), caso.attesa)
        << caso.nome;
  }
}

// The chat's notice for a missed call: the caller named and the call said wherever the chat's
// notice names the sender, as the chat's facts allow it otherwise.
TEST(MissedCallNotification, NamesTheCallerWhereTheChatsNoticeWouldNameTheSender) {
  // The text of a call holds nothing of a message, so level 1 keeps "Chiamata persa" here, where a
  // message's text would give way to the generic one.
  InfoNotificaChat ada{.nome = "Ada", .livello = 0, .suono_chat = false};
  auto con = [&](auto cambia) {
    auto info = ada;
    cambia(info);
    return std::optional(info);
  };
  const TestoNotifica persa{"Ada", "Chiamata persa", "a:ada.01", true};
  struct CasoDellaPersa {
    const char* nome;
    std::optional<InfoNotificaChat> info;
    bool discreta;
    std::optional<TestoNotifica> attesa;
  } casi[] = {
      {"level 0", ada, false, persa},
      {"level 1", con([](auto& i) { i.livello = 1; }), false, persa},
      {"level 2", con([](auto& i) { i.livello = 2; }), false, generica(false)},
      {"level 3", con([](auto& i) { i.livello = 3; }), false, std::nullopt},
      {"muted", con([](auto& i) { i.silenziata = true; }), false, std::nullopt},
      {"request", con([](auto& i) { i.richiesta = true; }), false, generica(true)},
      {"no facts, hidden or core closed", std::nullopt, true, std::nullopt},
  };
  for (const auto& caso : casi) {
    EXPECT_EQ(missed_call_notification("ada.01", caso.info, contesto(), caso.discreta), caso.attesa) << caso.nome;
  }
}

// The level comes apart from the group's facts. A level beyond the known ones, such as 7, falls
// back to the discreet notice of level 2 and does not reveal more.
TEST(GroupNotification, TitlesWithTheGroupAndShowsTheSenderByLevel) {
  InfoNotificaGruppo info{.gruppo_id = "g1", .mittente = "Ada", .testo = "ciao", .nome = "Gita", .silenziato = false};
  auto con = [&](auto cambia) {
    auto i = info;
    cambia(i);
    return i;
  };
  struct Caso {
    const char* nome;
    InfoNotificaGruppo info;
    std::uint8_t livello;
    bool aperta;
    std::optional<TestoNotifica> attesa;
  } casi[] = {
      {"level 0", info, 0, false, TestoNotifica{"Gita", "Ada: ciao", "g:g1", true}},
      {"level 0 without text", con([](auto& i) { i.testo = ""; }), 0, false,
       TestoNotifica{"Gita", "Nuovo messaggio", "g:g1", true}},
      {"level 0 without a sender's name", con([](auto& i) { i.mittente = ""; }), 0, false,
       TestoNotifica{"Gita", "ciao", "g:g1", true}},
      {"unnamed group", con([](auto& i) { i.nome = std::nullopt; }), 1, false,
       TestoNotifica{"Gruppo", "Nuovo messaggio", "g:g1", true}},
      {"blank name", con([](auto& i) { i.nome = "\u200b"; }), 1, false,
       TestoNotifica{"Gruppo", "Nuovo messaggio", "g:g1", true}},
      {"level 2", info, 2, false, generica(true)},
      {"level 7", info, 7, false, generica(true)},
      {"muted", con([](auto& i) { i.silenziato = true; }), 0, false, std::nullopt},
      {"looked at", info, 0, true, std::nullopt},
  };
  for (const auto& caso : casi) EXPECT_EQ(group_notification(caso.info, caso.livello, contesto(), caso.aperta), caso.attesa) << caso.nome;

  // The sender's name has a limit of its own, 32 characters: 40 become 31 and the ellipsis, so a
  // long name can't crowd out the message.
  auto lungo = con([](auto& i) { i.mittente = std::string(40, 'm'); });
  EXPECT_EQ(group_notification(lungo, 0, contesto(), false)->testo, std::string(31, 'm') + "\u2026: ciao");
}

TEST(Notifiche, KeepsTheInterfacesContext) {
  Notifiche notifiche;
  notifiche.set_notifiche_contesto("New message", "Group", -720);
  auto c = notifiche.notifiche_snapshot();
  EXPECT_EQ(c.generica, "New message");
  EXPECT_EQ(c.gruppo, "Group");
  EXPECT_EQ(c.fuso_min, -720);
  // Blank wording leaves the earlier one in place, but an offset out of range does not: 841 gives
  // 0, not the previous -720. Both ends, -720 and 840, are accepted.
  notifiche.set_notifiche_contesto("  ", "", 841);
  c = notifiche.notifiche_snapshot();
  EXPECT_EQ(c.generica, "New message");
  EXPECT_EQ(c.gruppo, "Group");
  EXPECT_EQ(c.fuso_min, 0);
  notifiche.set_notifiche_contesto(std::string(70, 'n'), "Group", 840);
  EXPECT_EQ(notifiche.notifiche_snapshot().generica, std::string(63, 'n') + "\u2026");
  EXPECT_EQ(notifiche.notifiche_snapshot().fuso_min, 840);
  notifiche.set_conversazione_aperta("group:g1");
  EXPECT_EQ(notifiche.notifiche_snapshot().conversazione_aperta, "group:g1");
}

// The 256-byte limit includes the two-byte prefix, so 254 bytes after "g:" pass and 255 don't.
TEST(OnNotificationActivated, RemembersOnlyAChatTagAndAlwaysShowsTheWindow) {
  struct Caso {
    const char* nome;
    std::optional<std::string> lancio;
    std::optional<std::string> ricordato;
  } casi[] = {
      {"one-to-one", "a:ada.01", "a:ada.01"},
      {"group", "g:g1", "g:g1"},
      {"shortest", "a:x", "a:x"},
      {"256 bytes", "g:" + std::string(254, 'x'), "g:" + std::string(254, 'x')},
      {"257 bytes", "g:" + std::string(255, 'x'), std::nullopt},
      {"prefix only", "a:", std::nullopt},
      {"another prefix", "b:ada", std::nullopt},
      {"none", std::nullopt, std::nullopt},
  };
  for (const auto& caso : casi) {
    Notifiche notifiche;
    // An earlier tag is set first, so the rows expecting none prove that a refused or absent
    // launch argument clears it; otherwise the window could open on an old chat.
    notifiche.set_notifica_da_aprire("a:prima");
    int mostrata = 0;
    on_notification_activated(&notifiche, caso.lancio, [&] { ++mostrata; });
    EXPECT_EQ(notifiche.notifica_da_aprire(), caso.ricordato) << caso.nome;
    EXPECT_EQ(mostrata, 1) << caso.nome;
  }
  // With no object to remember the tag in, the window still has to be shown, once.
  int mostrata = 0;
  on_notification_activated(nullptr, "a:ada", [&] { ++mostrata; });
  EXPECT_EQ(mostrata, 1);
}

}  // namespace
}  // namespace qv::desktop
