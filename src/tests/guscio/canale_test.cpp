#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sistema/guscio/permessi.hpp"
#include "sistema/guscio/senza_testa.hpp"

namespace qv::desktop::guscio {
namespace {

TEST(Permessi, WindowsMayInvokeOnlyTheirCommands) {
  struct Caso {
    std::string_view nome, finestra;
    bool permesso;
  };
  const Caso casi[] = {
      {"qv_client_send", "principale", true},
      {"qv_client_send", "chiamata-1", false},
      {"desktop_segnale_chiamata", "principale", false},
      {"desktop_server_ice", "principale", false},
      {"desktop_server_ice", "chiamata-7", true},
      {"desktop_azione_chiamata", "principale", true},
      {"desktop_azione_chiamata", "chiamata-", true},
      {"desktop_lingua_forzata", "chiamata-x", true},
      {"desktop_stato_chiamata", "chiamata-2", true},
      {"plugin:event|listen", "principale", true},
      {"plugin:event|listen", "chiamata-1", false},
      {"qv_client_send", "principale-2", false},
      {"qv_client_send", "principal", false},
      {"desktop_server_ice", "chiamata", false},
      {"plugin:window|close", "principale", false},
      {"qv_client_non_esiste", "principale", false},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(is_permitted(c.nome, c.finestra, kOrigine), c.permesso) << c.nome << " in " << c.finestra;
  }
  EXPECT_EQ(permitted_names(), 215u);
}

TEST(Permessi, OnlyTheApplicationsOwnOriginInvokes) {
  for (const auto origine : {"https://example.com", "morvane://localhost:8080", "morvane://altro", "", "altra"}) {
    EXPECT_FALSE(is_permitted("qv_client_me", "principale", origine)) << origine;
  }
}

TEST(Permessi, GlobMatchesTheWholeLabel) {
  EXPECT_TRUE(glob_match("chiamata-*", "chiamata-"));
  EXPECT_TRUE(glob_match("a*b*c", "a-b-b-c"));
  EXPECT_FALSE(glob_match("a*b*c", "a-b-b-cd"));
  EXPECT_FALSE(glob_match("chiamata-*", "xchiamata-1"));
}

DichiarazioneFinestra finestra() {
  DichiarazioneFinestra d;
  d.etichetta = "principale";
  return d;
}

struct Banco {
  std::atomic<int> chiamate{0};
  GuscioSenzaTesta guscio{[this](Invocazione invocazione) {
    ++chiamate;
    if (invocazione.nome == "qv_client_me") {
      // Answered late, from another thread, twice: only the first reply counts.
      std::thread([r = invocazione.risposta] {
        r.ok(R"({"ok":1})");
        r.ok(R"({"ok":2})");
      }).detach();
    }
    // Any other command never answers: the shell answers for it.
  }};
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
  EXPECT_EQ(b.chiamate, 0);
}

TEST(Stati, TheFirstValueOfATypeStays) {
  Stati stati;
  EXPECT_EQ(stati.stato<int>(), nullptr);
  EXPECT_TRUE(stati.gestisci(std::make_shared<int>(1)));
  EXPECT_FALSE(stati.gestisci(std::make_shared<int>(2)));
  EXPECT_EQ(*stati.stato<int>(), 1);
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
