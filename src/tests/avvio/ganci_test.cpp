// The desktop's reaction to a detachment: only the store's own record renews the key.

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "avvio/avvio.hpp"
#include "avvio/finestra_principale.hpp"
#include "avvio/ganci.hpp"
#include "avvio/media_protetti.hpp"
#include "chiamate/desktop_di_prova.hpp"
#include "chiamate/router.hpp"
#include "chiamate/vista.hpp"
#include "comandi/stati.hpp"
#include "comandi/tabella.hpp"
#include "custodia/ambiente.hpp"
#include "custodia/file_di_custodia.hpp"
#include "media/anteprime.hpp"
#include "media/registratore.hpp"
#include "media/registro_media.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/notifiche.hpp"
#include "sistema/toast_raccolti.hpp"
#include "strumenti.hpp"
#include "viste/protezione.hpp"
#include "viste/cattura.hpp"
#include "viste/sblocchi.hpp"

namespace qv::desktop::test {
namespace {

// A batch as the pump hands it, with a discretion read of its own.
void handle_batch(Programma& programma, std::span<const client::ClientEvent> eventi) {
  DiscrezioneDelLotto lotto;
  handle_engine_events(programma, eventi, lotto);
}

TEST(Staccato, AnEventTheStoreDoesNotConfirmRenewsAndWipesNothing) {
  Ambiente pc;
  auto nucleo = pc.avvia();
  // Held by address only: a renewal waits for every holder of the old client.
  const Client* prima = nucleo->nucleo_client()->get();
  EXPECT_FALSE(renew_if_detached(*nucleo));
  EXPECT_EQ(nucleo->nucleo_client()->get(), prima);
  EXPECT_FALSE(read_staccato_time(pc.percorsi));
  EXPECT_TRUE(contiene(pc.registro(), "staccato: il magazzino non lo conferma, la chiave resta"));
}

TEST(Staccato, ADetachmentTheStoreRecordedRenewsTheKey) {
  Ambiente pc;
  auto nucleo = pc.avvia();
  *pc.staccato = 1'700'000'000'000;
  EXPECT_TRUE(renew_if_detached(*nucleo));
  *pc.staccato = std::nullopt;
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_TRUE(contiene(pc.registro(), "chiave del magazzino rifatta"));
  EXPECT_EQ(read_staccato_time(pc.percorsi), 1'700'000'000'000u);
}

// A core whose detachment record is read on the renewal thread, the first reading held until the
// test lets it go, so a second thread could not slip in after it.
class ClientCheTrattiene final : public Client {
 public:
  std::mutex mutex;
  std::condition_variable cambiato;
  int letture = 0;
  bool lascia = false;

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override {
    std::unique_lock lock(mutex);
    ++letture;
    cambiato.notify_all();
    cambiato.wait(lock, [this] { return lascia; });
    return std::nullopt;
  }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { return false; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { return std::vector<GruppoInElenco>{}; }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
};

TEST(Staccato, TwoInOneBatchStartOneRenewal) {
  using namespace std::chrono_literals;
  Ambiente pc;
  auto nucleo = pc.spento();
  auto client = std::make_shared<ClientCheTrattiene>();
  nucleo->imposta_stato(client);
  guscio::GuscioSenzaTesta finestre([](guscio::RichiestaDellaPagina) {});
  Programma programma(finestre);
  programma.stati.gestisci(nucleo);

  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::Staccato{}, client::eventi::Staccato{}});
  {
    std::unique_lock lock(client->mutex);
    ASSERT_TRUE(client->cambiato.wait_for(lock, 30s, [&] { return client->letture >= 1; }));
    // A second renewal would be reading by now.
    EXPECT_FALSE(client->cambiato.wait_for(lock, 500ms, [&] { return client->letture >= 2; }));
    client->lascia = true;
    client->cambiato.notify_all();
  }
  for (int i = 0; i < 3000 && !contiene(pc.registro(), "staccato: il magazzino non lo conferma"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // The thread's last step was that line; let it leave the log's lock before the core goes.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(client->letture, 1);
  const auto registro = pc.registro();
  const std::string riga = "staccato: il magazzino non lo conferma, la chiave resta";
  ASSERT_NE(registro.find(riga), std::string::npos);
  EXPECT_EQ(registro.find(riga, registro.find(riga) + riga.size()), std::string::npos);
}

TEST(FuocoPerso, TheMainWindowLosingFocusClosesEveryUnlockedChat) {
  StatiGestiti stati;
  main_window_focus_lost(stati);  // no unlocks managed yet: nothing to close
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  auto sblocchi = std::make_shared<Sblocchi>(orologio);
  stati.gestisci(sblocchi);
  // Pictures of a chat that closes again can no longer be fetched, though it stays on screen;
  // the open chat keeps them when it had no unlock.
  auto registro = new_registro(nullptr);
  stati.gestisci(registro);
  const auto trovata = [&](const std::string& maniglia) {
    return registro_media_entry(*registro, maniglia, orologio->unix_ms()).has_value();
  };
  for (const auto& [aperta, sbloccata, resta] : {std::tuple{"bea", true, false}, std::tuple{"dario", false, true}}) {
    SCOPED_TRACE(aperta);
    if (sbloccata) {
      ASSERT_TRUE(sblocco_record(*sblocchi, aperta, sblocchi->generazione()));
    }
    ASSERT_TRUE(sblocco_record(*sblocchi, "ciro", sblocchi->generazione()));
    registro_set_open_chat(*registro, std::string(aperta));
    const auto maniglia = registro_register(*registro, aperta, {GenereDiVoce::Messaggio, 1}, std::nullopt);
    ASSERT_TRUE(trovata(maniglia));
    main_window_focus_lost(stati);
    EXPECT_FALSE(sblocco_recent(*sblocchi, aperta, sblocchi->adesso()));
    EXPECT_FALSE(sblocco_recent(*sblocchi, "ciro", sblocchi->adesso()));
    EXPECT_EQ(trovata(maniglia), resta);
  }
}

TEST(NucleoChiuso, NothingTheOldCoreServedStaysReachable) {
  StatiGestiti stati;
  on_nucleo_closed(stati, nullptr);  // nothing managed yet: nothing to clear
  guscio::GuscioSenzaTesta finestre([](guscio::RichiestaDellaPagina) {});
  on_nucleo_closed(stati, &finestre);  // no main window: no browsing data
  guscio::DichiarazioneFinestra principale;
  principale.etichetta = "principale";
  ASSERT_TRUE(finestre.crea_finestra(principale, {}));
  guscio::DichiarazioneFinestra chiamata;
  chiamata.etichetta = "chiamata-1";
  ASSERT_TRUE(finestre.crea_finestra(chiamata, {}));
  Cartella cartella;
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  auto registro = new_registro(nullptr);
  registro_set_open_chat(*registro, "bea");
  const auto maniglia = registro_register(*registro, "bea", {GenereDiVoce::Messaggio, 1}, std::nullopt);
  auto anteprime = std::make_shared<Anteprime>(cartella.path() / "anteprime", cartella.path() / "spente", orologio);
  std::filesystem::create_directories(anteprime->cartella);
  const auto immagine = anteprime->cartella / "anteprima-000000000000000000000001.jpg";
  write_file(immagine, Bytes{0xFF, 0xD8, 0xFF});
  (void)store_anteprima(*anteprime, "bea", "https://esempio.it/", "titolo", "", "esempio.it", immagine, orologio->adesso());
  auto accumulo = std::make_shared<Accumulo>();
  accumulo_add(*accumulo, {1, 2}, {3});
  auto registratore = std::make_shared<Registratore>(
      [](const Formato&) -> std::expected<std::unique_ptr<Sessione>, ErroreVocale> {
        return std::unexpected(ErroreVocale{ErroreVocale::Tipo::NessunMicrofono, {}});
      },
      orologio);
  registratore->put_back_vocale(VocalePronto{SecretBytes{1, 2, 3}, {}, orologio->adesso(), 4, 1000});
  stati.gestisci(registro);
  stati.gestisci(anteprime);
  stati.gestisci(accumulo);
  stati.gestisci(registratore);

  on_nucleo_closed(stati, &finestre);
  EXPECT_EQ(finestre.dati_tolti("principale"), 1u);
  EXPECT_EQ(finestre.dati_tolti("chiamata-1"), 0u);
  EXPECT_FALSE(registro_media_entry(*registro, maniglia, orologio->unix_ms()));
  EXPECT_TRUE(anteprime->liste.pronte.empty());
  EXPECT_FALSE(std::filesystem::exists(immagine));
  EXPECT_TRUE(accumulo->messages.empty());
  EXPECT_TRUE(accumulo->group_messages.empty());
  EXPECT_FALSE(registratore->take_vocale(4, orologio->adesso()));
}

class ToastDiProva final : public Toast {
 public:
  std::vector<TestoNotifica> mostrati;
  std::expected<void, std::string> show_message_toast(const TestoNotifica& testo, OnMessageActivated) override {
    mostrati.push_back(testo);
    return {};
  }
  std::expected<void, std::string> show_call_toast(std::string_view, bool, OnCallActivated) override { return {}; }
  void hide_call_toast() override {}
};

// A core that knows Bea, whose chat shows sender and text, and her groups "gita" and a muted one.
class ClientConBea final : public Client {
 public:
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { return false; }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    return std::vector<GruppoInElenco>{{.group_id = "ab", .nome = "gita"},
                                       {.group_id = "cd", .nome = "zitti", .muted_until_ms = UINT64_MAX}};
  }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    return std::vector<qv::client::ConversationSummary>{{.peer = "bea", .nome_mostrato = "Bea"}};
  }
  std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view, std::uint8_t, std::uint64_t,
                                                                       std::int32_t) override {
    return qv::client::PianoNotifica{};
  }
  // The rows of Bea's calls that the call log counts missed and unseen.
  std::set<std::int64_t> perse;
  std::expected<bool, Guaio> missed_call_unseen(std::int64_t riga) override { return perse.contains(riga); }
};

// The program with Bea's core, the toasts it shows, and its main window shown and focused on the
// chat given.
struct ProgrammaConBea {
  explicit ProgrammaConBea(std::string aperta, std::shared_ptr<Client> client = std::make_shared<ClientConBea>()) {
    programma.toast = toast;
    auto nucleo = pc.spento();
    nucleo->imposta_stato(std::move(client));
    programma.stati.gestisci(nucleo);
    programma.stati.gestisci(load_impostazioni_pc(pc.percorsi.cartella));
    auto notifiche = std::make_shared<Notifiche>();
    notifiche->set_conversazione_aperta(std::move(aperta));
    programma.stati.gestisci(notifiche);
    EXPECT_TRUE(finestre.crea_finestra(main_window(), {}));
    EXPECT_TRUE(finestre.mostra("principale"));
    finestre.imposta_fuoco("principale", true);
  }

  Ambiente pc;
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  Programma programma{finestre};
  std::shared_ptr<ToastDiProva> toast = std::make_shared<ToastDiProva>();
};

TEST(Notifiche, TheChatOnScreenInAFocusedWindowGetsNoToastAMinimisedOneDoes) {
  ProgrammaConBea bea("bea");
  auto& programma = bea.programma;
  auto& finestre = bea.finestre;
  auto& toast = bea.toast;

  const std::vector<client::ClientEvent> batch = {client::eventi::MessageReceived{"bea", "Bea", "ciao", 5, false, "u", false}};
  handle_batch(programma, batch);
  EXPECT_TRUE(toast->mostrati.empty());
  finestre.imposta_fuoco("principale", false);
  handle_batch(programma, batch);
  ASSERT_EQ(toast->mostrati.size(), 1u);
  EXPECT_EQ(toast->mostrati[0].titolo, "Bea");
  EXPECT_EQ(toast->mostrati[0].testo, "ciao");
  EXPECT_EQ(toast->mostrati[0].tag, "a:bea");
}

// A call's record arrives as a message with nothing to read: it gives no message's notice, in
// front or not, while a message beside it does. Only the record of a call the call log counts
// missed and unseen gives one, naming the caller.
TEST(Notifiche, OnlyAMissedCallsRecordGivesANoticeNamingTheCaller) {
  struct CasoDellaChiamata {
    const char* nome;
    std::optional<std::int64_t> riga;
    std::vector<std::string> attesi;  // the notices' texts, in order
  };
  const CasoDellaChiamata casi[] = {
      {"persa e non vista", 7, {"Chiamata persa", "ciao"}},
      {"un'altra chiamata", 8, {"ciao"}},
      {"senza riga", std::nullopt, {"ciao"}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto client = std::make_shared<ClientConBea>();
    client->perse = {7};
    ProgrammaConBea bea("cleo", client);
    bea.finestre.imposta_fuoco("principale", false);
    client::eventi::MessageReceived registro{"bea", "Bea", "", 5, false, "fine", false, caso.riga};
    registro.chiamata = true;
    const std::vector<client::ClientEvent> batch = {
        registro, client::eventi::MessageReceived{"bea", "Bea", "ciao", 6, false, "u", false}};
    handle_batch(bea.programma, batch);
    std::vector<std::string> testi;
    for (const auto& t : bea.toast->mostrati) {
      testi.push_back(t.testo);
      EXPECT_EQ(t.titolo, "Bea");
      EXPECT_EQ(t.tag, "a:bea");
    }
    EXPECT_EQ(testi, caso.attesi);
  }
}

// A core whose chats the test hides between batches, some of them with no facts to tell (their
// discretion then decides), counting what each chat's notice asks of it.
class ClientDelleChatDiscrete final : public Client {
 public:
  struct Chat {
    bool nascosta = false;
    bool con_i_fatti = true;
  };
  std::map<std::string, Chat, std::less<>> chat;
  std::map<std::string, int, std::less<>> decisioni, discrezioni;

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    ++discrezioni[std::string(peer)];
    return chat.at(std::string(peer)).nascosta;
  }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { return std::vector<GruppoInElenco>{}; }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    std::vector<qv::client::ConversationSummary> lista;
    for (const auto& [peer, c] : chat) lista.push_back({.peer = peer, .nome_mostrato = peer});
    return lista;
  }
  // As the engine's plan: nothing at all for a hidden chat.
  std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view peer, std::uint8_t, std::uint64_t,
                                                                       std::int32_t) override {
    ++decisioni[std::string(peer)];
    const auto& c = chat.at(std::string(peer));
    if (!c.con_i_fatti) return std::unexpected(guaio_from_text("il magazzino non risponde"));
    return qv::client::PianoNotifica{.livello = static_cast<std::uint8_t>(c.nascosta ? 3 : 0)};
  }
};

// A hidden chat's messages get no notice from the batch after it was hidden on, whether the
// core's facts or, without them, the chat's discretion say so; each batch asks once per chat
// however many of its messages it carries, and nothing for the chat on screen.
TEST(Notifiche, AChatHiddenBetweenBatchesGetsNoNoticeAndEachBatchAsksOncePerChat) {
  struct Caso {
    const char* nome;
    bool con_i_fatti;
    std::array<bool, 2> nascosta;  // before each batch
  };
  const Caso casi[] = {
      {"aperta", true, {false, false}},
      {"nascosta", true, {true, true}},
      {"nascosta tra i due lotti", true, {false, true}},
      {"riaperta tra i due lotti", true, {true, false}},
      {"senza fatti, nascosta", false, {true, true}},
      {"senza fatti, nascosta tra i due lotti", false, {false, true}},
  };
  constexpr std::size_t kPerChat = 3;
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto client = std::make_shared<ClientDelleChatDiscrete>();
    client->chat["bea"] = {};
    ProgrammaConBea bea("bea", client);
    bea.finestre.imposta_fuoco("principale", true);
    for (std::size_t lotto = 0; lotto < 2; ++lotto) {
      SCOPED_TRACE(lotto);
      client->chat["cleo"] = {c.nascosta[lotto], c.con_i_fatti};
      client->decisioni.clear();
      client->discrezioni.clear();
      bea.toast->mostrati.clear();
      std::vector<client::ClientEvent> batch;
      for (std::size_t k = 0; k < kPerChat; ++k) {
        batch.push_back(client::eventi::MessageReceived{"cleo", "Cleo", "ciao", 5, false, "c" + std::to_string(k), false});
        batch.push_back(client::eventi::MessageReceived{"bea", "Bea", "ciao", 5, false, "b" + std::to_string(k), false});
      }
      handle_batch(bea.programma, batch);
      EXPECT_EQ(bea.toast->mostrati.size(), c.nascosta[lotto] ? 0u : kPerChat);
      EXPECT_EQ(client->decisioni["cleo"], 1);
      EXPECT_EQ(client->discrezioni["cleo"], c.con_i_fatti ? 0 : 1);
      EXPECT_EQ(client->decisioni["bea"] + client->discrezioni["bea"], 0);
    }
  }
}

// The program's toasts as it runs them: a burst of 2,000 of Bea's messages while the window is
// in the background is one notice, shown when the UI thread turns, not on the engine's.
TEST(Notifiche, ABurstFromOneChatIsOneNoticeOnTheUiThread) {
  ProgrammaConBea bea("bea");
  auto& programma = bea.programma;
  programma.toast = std::make_shared<ToastRaccolti>(bea.finestre, bea.toast, [] { return std::uint64_t{1'000}; });
  bea.finestre.imposta_fuoco("principale", false);
  std::vector<client::ClientEvent> raffica;
  for (int i = 0; i < 2'000; ++i) {
    raffica.push_back(client::eventi::MessageReceived{"bea", "Bea", "ciao " + std::to_string(i), 5, false,
                                                      "u" + std::to_string(i), false});
  }
  std::thread client([&] { handle_batch(programma, raffica); });
  client.join();
  EXPECT_TRUE(bea.toast->mostrati.empty());
  bea.finestre.gira();
  ASSERT_EQ(bea.toast->mostrati.size(), 1u);
  EXPECT_EQ(bea.toast->mostrati[0].tag, "a:bea");
  EXPECT_EQ(bea.toast->mostrati[0].testo, "ciao 1999");
}

TEST(Notifiche, AGroupMessageNamesTheGroupAndSaysWhoWroteWhat) {
  ProgrammaConBea bea("group:ab");
  auto& programma = bea.programma;
  auto& finestre = bea.finestre;
  auto& toast = bea.toast;

  const struct {
    const char* nome;
    client::eventi::GroupMessage evento;
    std::optional<TestoNotifica> atteso;
  } casi[] = {
      {"the group on screen", {"ab", "bea", "ciao"}, std::nullopt},
      {"a muted group", {"cd", "bea", "ciao"}, std::nullopt},
      {"another group, a known sender", {"ef", "bea", "ciao"}, TestoNotifica{"Gruppo", "Bea: ciao", "g:ef", true}},
      {"an unknown sender", {"ef", "sconosciuto.xyz", "ciao"}, TestoNotifica{"Gruppo", "ciao", "g:ef", true}},
      {"no text", {"ef", "bea", ""}, TestoNotifica{"Gruppo", "Nuovo messaggio", "g:ef", true}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    toast->mostrati.clear();
    handle_batch(programma, std::vector<client::ClientEvent>{c.evento});
    if (!c.atteso) {
      EXPECT_TRUE(toast->mostrati.empty());
      continue;
    }
    ASSERT_EQ(toast->mostrati.size(), 1u);
    EXPECT_EQ(toast->mostrati[0].titolo, c.atteso->titolo);
    EXPECT_EQ(toast->mostrati[0].testo, c.atteso->testo);
    EXPECT_EQ(toast->mostrati[0].tag, c.atteso->tag);
  }
  // Once the window is not in front, the open group's own message pops up, under its name.
  finestre.imposta_fuoco("principale", false);
  toast->mostrati.clear();
  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::GroupMessage{"ab", "bea", "ciao"}});
  ASSERT_EQ(toast->mostrati.size(), 1u);
  EXPECT_EQ(toast->mostrati[0].titolo, "gita");
  EXPECT_EQ(toast->mostrati[0].testo, "Bea: ciao");
}

// A group's no-screenshots change reaches the main window with the batch that carries it, not
// at the next opening of the chat.
TEST(CatturaDaiEventi, AGroupsChangeSwitchesTheOpenChatsExclusionAtOnce) {
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  Programma programma(finestre);
  ASSERT_TRUE(finestre.crea_finestra(main_window(), {}));
  auto protezione = std::make_shared<Protezione>();
  protezione->set_global_switch(false);
  programma.stati.gestisci(protezione);
  const auto interruttore = [&finestre](bool on) { return switch_main_window_capture(&finestre, on); };
  ASSERT_TRUE(protezione->open_conversation(group_chat_key("ab"), interruttore));
  ASSERT_TRUE(protezione->view_drawn(1, interruttore));
  ASSERT_FALSE(protezione->applicata());

  const struct {
    const char* nome;
    client::eventi::GroupNienteSchermate evento;
    bool applicata;
  } casi[] = {
      {"another group's ban", {"cd", "bruno", true, false}, false},
      {"the open group's ban", {"ab", "bruno", true, false}, true},
      {"a refused change keeps it", {"ab", "carla", true, true}, true},
      {"the ban lifted", {"ab", "bruno", false, false}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    handle_batch(programma, std::vector<client::ClientEvent>{c.evento});
    EXPECT_EQ(protezione->applicata(), c.applicata);
  }
}

// Every batch decides the exclusion again, whatever it holds; a switch that fails hides the window
// and leaves nothing protected servable.
TEST(CatturaDaiEventi, EveryBatchDecidesAndAFailedSwitchHidesTheWindowAndItsMedia) {
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  Programma programma(finestre);
  ASSERT_TRUE(finestre.crea_finestra(main_window(), {}));
  ASSERT_TRUE(finestre.mostra("principale"));
  auto protezione = std::make_shared<Protezione>();
  protezione->set_global_switch(false);
  auto registro = new_registro(nullptr);
  join_protection_to_registry(*protezione, *registro);
  programma.stati.gestisci(protezione);
  programma.stati.gestisci(registro);
  finestre.simula_catture(guscio::Catture::Escluse);
  const auto interruttore = [&finestre](bool on) { return switch_main_window_capture(&finestre, on); };
  ASSERT_TRUE(protezione->open_conversation(std::string("p"), interruttore));
  ASSERT_FALSE(protezione->applicata());

  // A protected picture of the open chat came on screen: a batch of typing alone holds the window.
  const auto foto = registro_register_protected(*registro, "p", {GenereDiVoce::Messaggio, 1}, std::nullopt);
  const auto testo = registro_register(*registro, "p", {GenereDiVoce::Messaggio, 2}, std::nullopt);
  EXPECT_FALSE(registro_media_entry(*registro, foto, 0));
  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::Typing{"p", true}});
  EXPECT_TRUE(protezione->applicata());
  EXPECT_TRUE(registro_media_entry(*registro, foto, 0));

  // Once off, the next switch on fails.
  registro_drop_protected_items(*registro);
  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::Typing{"p", false}});
  ASSERT_FALSE(protezione->applicata());
  const auto altra = registro_register_protected(*registro, "p", {GenereDiVoce::Messaggio, 3}, std::nullopt);
  finestre.simula_catture(std::unexpected(std::string("il compositore non risponde")));
  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::NienteSchermate{"p", true}});
  EXPECT_FALSE(protezione->applicata());
  EXPECT_FALSE(finestre.visibile("principale"));
  EXPECT_FALSE(registro_has_protected_of_open_chat(*registro));
  EXPECT_FALSE(registro_media_entry(*registro, altra, 0));
  EXPECT_TRUE(registro_media_entry(*registro, testo, 0));
}

// A no-screenshots change during a call sends the call view again, with the chat's new setting,
// so that the call window's protection follows it; without a call nothing goes out.
TEST(CatturaDaiEventi, AChangeDuringACallSendsTheCallViewAgainWithTheChatsNewSetting) {
  ChiamateDiProva prova;
  chiamate::NomeDellaChiamata nomi;
  // What each refresh would show the call window.
  std::vector<bool> mandate;
  guscio::GuscioSenzaTesta finestre{[](guscio::RichiestaDellaPagina) {}};
  Programma programma(finestre);
  auto protezione = std::make_shared<Protezione>();
  protezione->set_global_switch(false);
  programma.stati.gestisci(protezione);
  programma.stati.gestisci(prova.chiamate);
  prova.chiamate->rinfresco_della_vista = [&] {
    mandate.push_back(chiamate::view_for_the_interface(chiamate::current_call_view(*prova.chiamate), nullptr,
                                                       protezione.get(), nomi)
                          .niente_schermate);
  };
  chiamate::instrada_alla_chiamata(*prova.chiamate,
                                   chiamata::evento::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
  ASSERT_TRUE(chiamate::call_in_progress(*prova.chiamate->chiamata));

  const struct {
    const char* nome;
    client::ClientEvent evento;
    std::vector<bool> mandate;
  } casi[] = {
      {"another kind of event", client::eventi::Typing{"anna", true}, {}},
      {"the call's chat banned", client::eventi::NienteSchermate{"anna", true, false, true}, {true}},
      {"a group's change", client::eventi::GroupNienteSchermate{"ab", "bruno", true, false}, {true}},
      {"another chat lifted", client::eventi::NienteSchermate{"bea", false, false, false}, {true}},
      {"the call's chat lifted", client::eventi::NienteSchermate{"anna", false, false, false}, {false}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    mandate.clear();
    handle_batch(programma, std::vector<client::ClientEvent>{c.evento, client::eventi::Typing{"anna", false}});
    EXPECT_EQ(mandate, c.mandate);
  }

  chiamate::instrada_alla_chiamata(*prova.chiamate, chiamata::evento::Riattacca{});
  ASSERT_FALSE(chiamate::call_in_progress(*prova.chiamate->chiamata));
  mandate.clear();
  handle_batch(programma, std::vector<client::ClientEvent>{client::eventi::NienteSchermate{"anna", true, false, true}});
  EXPECT_TRUE(mandate.empty());
  EXPECT_TRUE(protezione->chat_niente_schermate("anna"));
}

}  // namespace
}  // namespace qv::desktop::test
