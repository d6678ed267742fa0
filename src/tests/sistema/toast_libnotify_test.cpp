/*
 * Checks the libnotify toasts end to end over a private D-Bus session, where a Python service
 * records the notifications it receives. The suite starts that bus once, reads its address from
 * the child's output and puts it in the environment before a test connects. Tests then show
 * toasts, read the record back with ricevute() and send clicks through the service with click(),
 * which turns the GLib main context so that the callbacks run. The record grows across the whole
 * suite, so tests compare with the count taken before, or look at the last entries. The last test
 * drives the whole path from an engine event to a toast and back to the window.
 */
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

#include "avvio/avvio.hpp"
#include "avvio/ganci.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "sistema/applicazione.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/toast.hpp"
#include "strumenti.hpp"

extern char** environ;

namespace qv::desktop {
namespace {

// A batch as the pump hands it, with a discretion read of its own.
void handle_notice_batch(Programma& programma, std::span<const client::ClientEvent> eventi) {
  DiscrezioneDelLotto lotto;
  handle_engine_events(programma, eventi, lotto);
}

// One private session bus for the process, with a recording notification service on it.
class ToastLibnotifyTest : public ::testing::Test {
 protected:
  // Two pipes tie the child to the test: `ingresso` feeds its standard input and stays open for
  // the whole suite, `uscita` brings back one line with the bus address.
  static void SetUpTestSuite() {
    int ingresso[2], uscita[2];
    ASSERT_EQ(::pipe(ingresso), 0);
    ASSERT_EQ(::pipe(uscita), 0);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, ingresso[0], 0);
    posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
    // The child must not keep the parent's ends. If it held the write end of its own input, it
    // would never see end of file when the parent closes that pipe.
    posix_spawn_file_actions_addclose(&azioni, ingresso[1]);
    posix_spawn_file_actions_addclose(&azioni, uscita[0]);
    std::string servizio = QV_DESKTOP_TESTS "/sistema/servizio_notifiche.py";
    const char* argv[] = {"dbus-run-session", "--", QV_PYTHON, servizio.c_str(), nullptr};
    // posix_spawnp does not write to the argument strings, so casting away their const is allowed;
    // the null at the end of argv marks where they stop.
    ASSERT_EQ(posix_spawnp(&bus_pid_, argv[0], &azioni, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&azioni);
    ::close(ingresso[0]);
    ::close(uscita[1]);
    verso_il_servizio_ = ingresso[1];
    FILE* letto = ::fdopen(uscita[0], "r");
    char indirizzo[4096] = {};
    // This blocks until the service prints its address. If the child dies first, the pipe reaches
    // end of file and fgets returns null, but only because the parent has already closed its own
    // copy of the write end.
    ASSERT_NE(std::fgets(indirizzo, sizeof indirizzo, letto), nullptr) << "the notification service did not start";
    std::fclose(letto);
    std::string testo(indirizzo);
    // fgets keeps the newline, which is not part of the address. The variable has to be set before
    // the first g_bus_get_sync, since GLib takes the session bus address from it and then shares
    // that one connection.
    if (!testo.empty() && testo.back() == '\n') testo.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", testo.c_str(), 1);
  }

  // The pipe is closed before the wait, because the end of its input is the only signal the child
  // gets from here; waitpid in the other order could block for good.
  static void TearDownTestSuite() {
    ::close(verso_il_servizio_);
    int stato = 0;
    ::waitpid(bus_pid_, &stato, 0);
  }

  // Calls the service and waits at most 5000 ms for the reply. A reply of type (s) is parsed as
  // JSON; another type, or a failed call, gives a null JSON value, with the failure recorded by
  // the expectation on `errore`. A floating `argomenti` is taken over by the call, so the caller
  // does not release it, and null means no arguments.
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
      // The & makes `json` point into `risposta` without a copy, so the parse must come before the
      // unref.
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
    // At most 500 rounds with a sleep of 10 ms each, so about 5 seconds. Running out of time is
    // not reported here: the caller checks the outcome itself. The inner loop handles what is
    // already pending without blocking.
    for (int giri = 0; giri < 500 && !fatto(); ++giri) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (!fatto()) g_usleep(10'000);
    }
  }

  // The process waited for at the end is dbus-run-session, not the Python service it runs.
  inline static pid_t bus_pid_ = 0;
  inline static int verso_il_servizio_ = -1;
};

TEST_F(ToastLibnotifyTest, AMessageToastCarriesItsTextsAndOpensItsChat) {
  ToastLibnotify toast;
  auto prima = ricevute()["ricevute"].size();
  std::optional<std::string> aperta;
  // A flag of its own is needed because the second toast has no tag: an empty `aperta` could mean
  // either a click without a tag or no click at all.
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
  // `aperta` still holds the first toast's tag here, so finding it empty afterwards proves that
  // the second callback ran with its own value.
  click(visto[prima + 1]["id"], "default", [&] { return cliccata; });
  ASSERT_TRUE(cliccata);
  EXPECT_EQ(aperta, std::nullopt);
}

TEST_F(ToastLibnotifyTest, TheClickOnAMessageToastReachesTheContext) {
  ToastLibnotify toast;
  Notifiche notifiche;
  int finestra = 0;
  auto aprire = [&](std::optional<std::string> tag) {
    // The context gets two things from the click: the tag to remember and a callback that brings
    // up the window, counted here to see that it runs once.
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
  // With 21 toasts and room for 20, showing number 20 lets go of number 0, while number 1 is the
  // oldest that still answers.
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(toast.show_message_toast({"Ada", std::to_string(i), "a:ada", true}, [&](auto) { ++cliccate; }));
  }
  auto visto = ricevute()["ricevute"];
  // The condition is true from the start, so this only sends the click and does not wait for an
  // answer that should not come.
  click(visto[prima]["id"], "default", [] { return true; });
  // Clicks arrive in order: had the released toast answered, the count would reach 2.
  click(visto[prima + 1]["id"], "default", [&] { return cliccate > 0; });
  // Drains whatever is still pending, so that a late second callback would be counted before the
  // check.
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
  // The two calls are the last two entries of the record, the earlier one just before the end. Its
  // id must also be among the closed ones, since showing the second call withdraws the first.
  auto prima = stato["ricevute"][stato["ricevute"].size() - 2];
  auto seconda = stato["ricevute"].back();
  EXPECT_EQ(prima["corpo"], "Chiamata in arrivo");
  EXPECT_EQ(seconda["titolo"], "Bruno");
  EXPECT_EQ(seconda["corpo"], "Videochiamata in arrivo");
  EXPECT_EQ(seconda["azioni"], nlohmann::json::array({"rispondi", "Rispondi", "rifiuta", "Rifiuta", "default", "Apri"}));
  EXPECT_EQ(seconda["suggerimenti"]["urgency"], 2);
  EXPECT_NE(std::find(stato["chiuse"].begin(), stato["chiuse"].end(), prima["id"]), stato["chiuse"].end());

  // The callback gets 0 for answer, 1 for reject and 2 for a click on the body. As 0 is a real
  // answer, `codice` goes back to -1 before each click. The same toast is clicked three times, so
  // a click must not use up its callback.
  for (auto [chiave, atteso] : {std::pair{"rifiuta", 1}, {"rispondi", 0}, {"default", 2}}) {
    codice = -1;
    click(seconda["id"], chiave, [&] { return codice != -1; });
    EXPECT_EQ(codice, atteso) << chiave;
  }
  toast.hide_call_toast();
  auto chiuse = ricevute()["chiuse"];
  EXPECT_NE(std::find(chiuse.begin(), chiuse.end(), seconda["id"]), chiuse.end());
}

// A core whose chats answer as the test says: each one's list entry, the engine's level for it
// (none: the lookup fails), and whether it is hidden or locked.
class ClientDelleNotifiche final : public Client {
 public:
  struct Chat {
    qv::client::ConversationSummary voce;
    std::optional<std::uint8_t> livello;
    bool discreta = false;
  };
  std::vector<Chat> chat;

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override { return trova(peer).discreta; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { return std::vector<GruppoInElenco>{}; }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view, std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    std::vector<qv::client::ConversationSummary> voci;
    for (const auto& c : chat) voci.push_back(c.voce);
    return voci;
  }
  std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view peer, std::uint8_t, std::uint64_t,
                                                                       std::int32_t) override {
    // An empty level becomes an error, which is how the rows "ignota" and "ignota-chiusa" make the
    // decision fail while the other lookups still work.
    const auto& c = trova(peer);
    if (!c.livello) return std::unexpected(guaio_from_text("la decisione non si legge"));
    return qv::client::PianoNotifica{.livello = *c.livello};
  }

 private:
  // Precondition: the peer is one of `chat`, because the result of the search is dereferenced
  // without a check. The reference points into the vector, which must not change while it is in
  // use.
  const Chat& trova(std::string_view peer) const {
    return *std::find_if(chat.begin(), chat.end(), [&](const Chat& c) { return c.voce.peer == peer; });
  }
};

TEST_F(ToastLibnotifyTest, TheHookNotifiesByTheChatsFactsAndAClickOpensItsChat) {
  test::Cartella cartella;
  const auto percorsi = Percorsi::data_folder_layout(cartella.path());
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  Programma programma(finestre);
  programma.toast = std::make_shared<ToastLibnotify>();
  Piattaforma piattaforma;
  piattaforma.orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  auto nucleo = std::make_shared<Nucleo>(percorsi, ConfigurazioneNucleo{}, piattaforma);
  auto client = std::make_shared<ClientDelleNotifiche>();
  const auto voce = [](std::string peer) {
    return qv::client::ConversationSummary{.peer = peer, .nome_mostrato = "Bea " + peer};
  };
  // Level 0 shows name and text, 1 the name with a generic text, 2 a wholly generic notice and 3
  // nothing. The muted, blocked, request and watched rows have level 0, so their different outcome
  // must come from the other facts about the chat and not from the level.
  client->chat = {
      {voce("l0"), 0, false},
      {voce("l1"), 1, false},
      {voce("l2"), 2, false},
      {voce("l3"), 3, false},
      {qv::client::ConversationSummary{.peer = "muta", .muted_until_ms = ~std::uint64_t{0}}, 0, false},
      {qv::client::ConversationSummary{.peer = "bloccata", .blocked = true}, 0, false},
      {qv::client::ConversationSummary{.peer = "richiesta", .richiesta = true}, 0, false},
      {voce("guardata"), 0, false},
      {voce("nascosta"), 3, true},  // the engine's level for a hidden chat
      {voce("ignota"), std::nullopt, false},
      {voce("ignota-chiusa"), std::nullopt, true},
  };
  nucleo->imposta_stato(client);
  programma.stati.gestisci(nucleo);
  programma.stati.gestisci(load_impostazioni_pc(cartella.path()));
  auto notifiche = std::make_shared<Notifiche>();
  notifiche->set_conversazione_aperta("guardata");
  programma.stati.gestisci(notifiche);
  ASSERT_TRUE(finestre.crea_finestra(main_window(), {}));
  ASSERT_TRUE(finestre.mostra("principale"));
  // Together with the open conversation set above, a visible and focused window makes "guardata"
  // the chat being looked at, for which no toast is expected.
  finestre.imposta_fuoco("principale", true);

  struct Caso {
    const char* peer;
    std::optional<std::pair<std::string, std::string>> mostrata;  // title and body
  };
  const std::pair<std::string, std::string> generica{"Morvane", "Nuovo messaggio"};
  // The last two rows share the failed lookup and differ only in being hidden or locked: the
  // ordinary chat falls back to the generic notice, the closed one stays silent.
  const Caso casi[] = {
      {"l0", std::pair{"Bea l0", "ciao"}}, {"l1", std::pair{"Bea l1", "Nuovo messaggio"}}, {"l2", generica},
      {"l3", std::nullopt},                {"muta", std::nullopt},                        {"bloccata", std::nullopt},
      {"richiesta", generica},            {"guardata", std::nullopt},                    {"nascosta", std::nullopt},
      {"ignota", generica},               {"ignota-chiusa", std::nullopt},
  };
  for (const auto& caso : casi) {
    const auto prima = ricevute()["ricevute"].size();
    handle_notice_batch(programma, std::vector<client::ClientEvent>{client::eventi::MessageReceived{caso.peer, "", "ciao", 5, false, "u", false}});
    const auto visto = ricevute()["ricevute"];
    // Silence can only be seen as an unchanged count, so the count is taken anew for each row; the
    // peer in the message tells which row failed.
    ASSERT_EQ(visto.size(), prima + (caso.mostrata ? 1 : 0)) << caso.peer;
    if (caso.mostrata) {
      EXPECT_EQ(visto.back()["titolo"], caso.mostrata->first) << caso.peer;
      EXPECT_EQ(visto.back()["corpo"], caso.mostrata->second) << caso.peer;
    }
  }

  // A closed core tells nothing, and a chat it cannot tell about stays quiet.
  nucleo->imposta_stato(guaio_from_text("l'archivio di questo PC aspetta la passphrase"));
  // "l0" raised a toast in the table, so the changed state of the core is what keeps it quiet now.
  const auto prima = ricevute()["ricevute"].size();
  handle_notice_batch(programma, std::vector<client::ClientEvent>{client::eventi::MessageReceived{"l0", "", "ciao", 5, false, "u", false}});
  EXPECT_EQ(ricevute()["ricevute"].size(), prima);

  // The click on Bea's toast: the chat to open is remembered and the hidden window comes back.
  nucleo->imposta_stato(client);
  // The window is hidden first, so that its being visible later can only be the effect of the
  // click.
  finestre.nascondi("principale");
  handle_notice_batch(programma, std::vector<client::ClientEvent>{client::eventi::MessageReceived{"l0", "", "ciao", 5, false, "u", false}});
  // The click is handed to the UI thread, whose loop turns here.
  click(ricevute()["ricevute"].back()["id"], "default", [&] {
    finestre.gira();
    return finestre.visibile("principale");
  });
  EXPECT_TRUE(finestre.visibile("principale"));
  // The event names the peer as "l0", while the tag remembered carries the prefix "a:" in front of
  // it.
  EXPECT_EQ(notifiche->notifica_da_aprire(), "a:l0");
}

}  // namespace
}  // namespace qv::desktop
