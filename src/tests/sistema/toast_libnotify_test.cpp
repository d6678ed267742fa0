#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sistema/applicazione.hpp"
#include "sistema/toast.hpp"

extern char** environ;

namespace qv::desktop {
namespace {

// One private session bus for the process, with a recording notification service on it.
class ToastLibnotifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int ingresso[2], uscita[2];
    ASSERT_EQ(::pipe(ingresso), 0);
    ASSERT_EQ(::pipe(uscita), 0);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, ingresso[0], 0);
    posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
    posix_spawn_file_actions_addclose(&azioni, ingresso[1]);
    posix_spawn_file_actions_addclose(&azioni, uscita[0]);
    std::string servizio = QV_DESKTOP_TESTS "/sistema/servizio_notifiche.py";
    const char* argv[] = {"dbus-run-session", "--", QV_PYTHON, servizio.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&bus_pid_, argv[0], &azioni, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&azioni);
    ::close(ingresso[0]);
    ::close(uscita[1]);
    verso_il_servizio_ = ingresso[1];
    FILE* letto = ::fdopen(uscita[0], "r");
    char indirizzo[4096] = {};
    ASSERT_NE(std::fgets(indirizzo, sizeof indirizzo, letto), nullptr) << "the notification service did not start";
    std::fclose(letto);
    std::string testo(indirizzo);
    if (!testo.empty() && testo.back() == '\n') testo.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", testo.c_str(), 1);
  }

  static void TearDownTestSuite() {
    ::close(verso_il_servizio_);
    int stato = 0;
    ::waitpid(bus_pid_, &stato, 0);
  }

  static nlohmann::json call_service(const char* metodo, GVariant* argomenti) {
    GError* errore = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &errore);
    EXPECT_NE(bus, nullptr);
    GVariant* risposta =
        g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.morvane.Prova", metodo, argomenti, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                    nullptr, &errore);
    EXPECT_EQ(errore, nullptr) << (errore ? errore->message : "");
    nlohmann::json letto;
    if (risposta && g_variant_is_of_type(risposta, G_VARIANT_TYPE("(s)"))) {
      const char* json = nullptr;
      g_variant_get(risposta, "(&s)", &json);
      letto = nlohmann::json::parse(json);
    }
    if (risposta) g_variant_unref(risposta);
    g_object_unref(bus);
    return letto;
  }

  static nlohmann::json ricevute() { return call_service("Ricevute", nullptr); }

  // Clicks `chiave` on the notification the service numbered `numero`, and lets the click arrive.
  template <typename Fatto>
  static void click(std::uint32_t numero, const char* chiave, Fatto fatto) {
    call_service("Invoca", g_variant_new("(us)", numero, chiave));
    for (int giri = 0; giri < 500 && !fatto(); ++giri) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (!fatto()) g_usleep(10'000);
    }
  }

  inline static pid_t bus_pid_ = 0;
  inline static int verso_il_servizio_ = -1;
};

TEST_F(ToastLibnotifyTest, AMessageToastCarriesItsTextsAndOpensItsChat) {
  ToastLibnotify toast;
  auto prima = ricevute()["ricevute"].size();
  std::optional<std::string> aperta;
  bool cliccata = false;
  ASSERT_TRUE(toast.show_message_toast({"Ada", "<b>ciao</b> & arrivederci", "a:ada.01", true},
                                       [&](std::optional<std::string> tag) {
                                         aperta = std::move(tag);
                                         cliccata = true;
                                       }));
  ASSERT_TRUE(toast.show_message_toast({"Morvane", "Nuovo messaggio", std::nullopt, false}, [&](auto tag) {
    aperta = std::move(tag);
    cliccata = true;
  }));
  auto visto = ricevute()["ricevute"];
  ASSERT_EQ(visto.size(), prima + 2);
  const auto& ada = visto[prima];
  EXPECT_EQ(ada["app"], std::string(kIdApplicazione));
  EXPECT_EQ(ada["titolo"], "Ada");
  EXPECT_EQ(ada["corpo"], "&lt;b&gt;ciao&lt;/b&gt; &amp; arrivederci");  // the service reads markup
  EXPECT_EQ(ada["azioni"], nlohmann::json::array({"default", "Apri"}));
  EXPECT_FALSE(ada["suggerimenti"].contains("suppress-sound"));
  EXPECT_EQ(visto[prima + 1]["suggerimenti"]["suppress-sound"], true);

  click(ada["id"], "default", [&] { return cliccata; });
  ASSERT_TRUE(cliccata);
  EXPECT_EQ(aperta, "a:ada.01");
  cliccata = false;
  click(visto[prima + 1]["id"], "default", [&] { return cliccata; });
  ASSERT_TRUE(cliccata);
  EXPECT_EQ(aperta, std::nullopt);
}

TEST_F(ToastLibnotifyTest, TheClickOnAMessageToastReachesTheContext) {
  ToastLibnotify toast;
  Notifiche notifiche;
  int finestra = 0;
  auto aprire = [&](std::optional<std::string> tag) {
    on_notification_activated(&notifiche, tag, [&] { ++finestra; });
  };
  ASSERT_TRUE(toast.show_message_toast({"Gita", "Ada: ciao", "g:g1", true}, aprire));
  click(ricevute()["ricevute"].back()["id"], "default", [&] { return finestra > 0; });
  EXPECT_EQ(finestra, 1);
  EXPECT_EQ(notifiche.notifica_da_aprire(), "g:g1");
}

TEST_F(ToastLibnotifyTest, OnlyTheLastTwentyMessageToastsStayClickable) {
  ToastLibnotify toast;
  int cliccate = 0;
  auto prima = ricevute()["ricevute"].size();
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(toast.show_message_toast({"Ada", std::to_string(i), "a:ada", true}, [&](auto) { ++cliccate; }));
  }
  auto visto = ricevute()["ricevute"];
  click(visto[prima]["id"], "default", [] { return true; });
  // Clicks arrive in order: had the released toast answered, the count would reach 2.
  click(visto[prima + 1]["id"], "default", [&] { return cliccate > 0; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(cliccate, 1);
}

TEST_F(ToastLibnotifyTest, OneCallToastAtATimeAnswersByItsButtons) {
  ToastLibnotify toast;
  int codice = -1;
  auto su_chiamata = [&](int c) { codice = c; };
  ASSERT_TRUE(toast.show_call_toast("Ada", false, su_chiamata));
  ASSERT_TRUE(toast.show_call_toast("Bruno", true, su_chiamata));
  auto stato = ricevute();
  auto prima = stato["ricevute"][stato["ricevute"].size() - 2];
  auto seconda = stato["ricevute"].back();
  EXPECT_EQ(prima["corpo"], "Chiamata in arrivo");
  EXPECT_EQ(seconda["titolo"], "Bruno");
  EXPECT_EQ(seconda["corpo"], "Videochiamata in arrivo");
  EXPECT_EQ(seconda["azioni"], nlohmann::json::array({"rispondi", "Rispondi", "rifiuta", "Rifiuta", "default", "Apri"}));
  EXPECT_EQ(seconda["suggerimenti"]["urgency"], 2);
  EXPECT_NE(std::find(stato["chiuse"].begin(), stato["chiuse"].end(), prima["id"]), stato["chiuse"].end());

  for (auto [chiave, atteso] : {std::pair{"rifiuta", 1}, {"rispondi", 0}, {"default", 2}}) {
    codice = -1;
    click(seconda["id"], chiave, [&] { return codice != -1; });
    EXPECT_EQ(codice, atteso) << chiave;
  }
  toast.hide_call_toast();
  auto chiuse = ricevute()["chiuse"];
  EXPECT_NE(std::find(chiuse.begin(), chiuse.end(), seconda["id"]), chiuse.end());
}

}  // namespace
}  // namespace qv::desktop
