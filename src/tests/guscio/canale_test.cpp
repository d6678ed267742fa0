#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comandi/permessi.hpp"
#include "sistema/guscio/senza_testa.hpp"

namespace qv::desktop::guscio {
namespace {

DichiarazioneFinestra finestra() {
  DichiarazioneFinestra d;
  d.etichetta = "principale";
  return d;
}

struct Banco {
  std::atomic<int> chiamate{0};
  GuscioSenzaTesta guscio{[this](RichiestaDellaPagina invocazione) {
    ++chiamate;
    if (invocazione.nome == "qv_client_me") {
      // Answered late, from another thread, twice: only the first reply counts.
      std::thread([r = invocazione.risposta] {
        r.ok(R"({"ok":1})");
        r.ok(R"({"ok":2})");
      }).detach();
    }
    // Any other command never answers: the shell answers for it.
  }, command_permitted};
};

TEST(Canale, EachInvocationHasOneReply) {
  Banco b;
  auto risposta = b.guscio.invoca("principale", "qv_client_me");
  EXPECT_TRUE(risposta.ok);
  EXPECT_EQ(risposta.json, R"({"ok":1})");

  risposta = b.guscio.invoca("principale", "qv_client_send");
  EXPECT_FALSE(risposta.ok);
  EXPECT_EQ(risposta.json, "\"il comando non ha risposto\"");
  EXPECT_EQ(b.chiamate, 2);
}

TEST(Canale, ARefusedCallNeverReachesTheHandler) {
  Banco b;
  auto risposta = b.guscio.invoca("chiamata-1", "qv_client_send");
  EXPECT_FALSE(risposta.ok);
  EXPECT_EQ(risposta.json, "\"qv_client_send non e' permesso alla finestra chiamata-1\"");
  risposta = b.guscio.invoca("principale", "qv_client_me", std::string("{}"), "https://example.com");
  EXPECT_FALSE(risposta.ok);
  EXPECT_EQ(b.chiamate, 0);
}

TEST(Canale, EventsReachOnlyTheirListeners) {
  Banco b;
  ASSERT_TRUE(b.guscio.crea_finestra(finestra(), {}));
  b.guscio.emetti("principale", "nucleo-eventi", "[1]");
  EXPECT_TRUE(b.guscio.invoca("principale", "plugin:event|listen", std::string(R"({"event":"nucleo-eventi"})")).ok);
  b.guscio.emetti("principale", "nucleo-eventi", "[2]");
  b.guscio.emetti("principale", "nucleo-scaduti", "{}");
  EXPECT_TRUE(b.guscio.invoca("principale", "plugin:event|unlisten", std::string(R"({"event":"nucleo-eventi"})")).ok);
  b.guscio.emetti("principale", "nucleo-eventi", "[3]");
  const auto eventi = b.guscio.eventi();
  ASSERT_EQ(eventi.size(), 1u);
  EXPECT_EQ(eventi[0].json, "[2]");

  EXPECT_FALSE(b.guscio.invoca("principale", "plugin:event|listen", std::string(R"({"event":"a\"b"})")).ok);
  EXPECT_FALSE(b.guscio.invoca("chiamata-1", "plugin:event|listen", std::string(R"({"event":"nucleo-eventi"})")).ok);
  // A call window listens to its view alone, and only under its own origin.
  EXPECT_TRUE(b.guscio.invoca("chiamata-1", "plugin:event|listen", std::string(R"({"event":"chiamata-vista"})")).ok);
  EXPECT_FALSE(b.guscio.invoca("chiamata-1", "plugin:event|listen", std::string(R"({"event":"chiamata-vista"})"),
                               "https://example.com").ok);
  EXPECT_FALSE(b.guscio.invoca("chiamata-1", "plugin:event|unlisten", std::string(R"({"event":"chiamata-vista"})")).ok);
  EXPECT_EQ(b.chiamate, 0);
}

TEST(Finestre, ForeignNavigationIsRefusedAndHandedToTheLinkHandler) {
  Banco b;
  std::vector<std::string> esterni;
  ASSERT_TRUE(b.guscio.crea_finestra(
      finestra(), {.link_esterno = [&](std::string_view a) { esterni.emplace_back(a); }, .chiusura = {}, .fuoco = {}}));
  EXPECT_TRUE(b.guscio.naviga("principale", "morvane://localhost/index.html"));
  EXPECT_FALSE(b.guscio.naviga("principale", "https://example.com/"));
  EXPECT_FALSE(b.guscio.naviga("principale", "morvane://localhost.example.com/"));
  EXPECT_EQ(esterni, (std::vector<std::string>{"https://example.com/", "morvane://localhost.example.com/"}));
  EXPECT_FALSE(b.guscio.crea_finestra(finestra(), {}));
  EXPECT_FALSE(b.guscio.visibile("principale"));
  ASSERT_TRUE(b.guscio.mostra("principale"));
  EXPECT_TRUE(b.guscio.visibile("principale"));
}

}  // namespace
}  // namespace qv::desktop::guscio
