// What notifications and calls ask of the core: the fixed answers of a closed core or a failed
// lookup, names and devices, and the signals handed on.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "custodia/ambiente.hpp"
#include "nucleo/domande.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"

namespace qv::desktop::test {
namespace {

// kQuesto is the id the fake core reports as this device; kAltro stands for another one.
const Uuid kQuesto = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
const Uuid kAltro = *Uuid::parse("ffeeddcc-bbaa-9988-7766-554433221100");

// A core that answers from its public fields, so a test can change the data, or make the lookups
// fail, between one question and the next. What is sent through it is kept in segnali.
class ClientDelleDomande final : public Client {
 public:
  std::vector<qv::client::ConversationSummary> conversazioni;
  // The hidden chats, which the list leaves out.
  std::vector<qv::client::ConversationSummary> conversazioni_nascoste;
  std::vector<GruppoInElenco> gruppi;
  // Matched against sending keys such as "k-reciso", not against the peer of a chat.
  std::vector<std::string> recisi;
  std::vector<protocol::DeviceEntry> dispositivi;
  // Each pair is a member's address and the ids of that member's devices. The entry under "io" is
  // ours, since own_address gives that name.
  std::vector<std::pair<std::string, std::vector<std::string>>> per_membro;
  // Read only by chat_hidden_or_locked: a peer put here still stays in conversazioni, so a lookup
  // can find the chat and must hold its name back all the same.
  std::set<std::string> nascoste;
  // Returned whatever the arguments, which is why the expected facts repeat the level 1 and the
  // tones 7 and 9.
  qv::client::PianoNotifica decisione{.livello = 1, .tono_presente = 7, .tono = 9};
  bool guasto = false;  // every lookup fails
  // How many times the whole list was built.
  int elenchi = 0;
  std::vector<std::pair<std::string, SegnaleInUscita>> segnali;

  // guasto is read at the moment of the call, so a test can switch the failure on after the core
  // has been opened.
  template <class T>
  std::expected<T, Guaio> o_guasto(T valore) {
    if (guasto) return std::unexpected(guaio_from_text("il magazzino non risponde"));
    return valore;
  }
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    return o_guasto(nascoste.contains(std::string(peer)));
  }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override { return o_guasto(gruppi); }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    // Counted before the failure is considered, so a list asked for in vain shows up too.
    ++elenchi;
    return o_guasto(conversazioni);
  }
  // Searches by peer, not by sending key. A peer without a chat is a successful answer holding
  // nullopt, which callers must keep apart from a lookup that failed.
  std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation(std::string_view peer) override {
    const auto it = std::ranges::find(conversazioni, peer, &qv::client::ConversationSummary::peer);
    return o_guasto(it == conversazioni.end() ? std::nullopt : std::optional(*it));
  }
  std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation_even_hidden(
      std::string_view peer) override {
    std::optional<qv::client::ConversationSummary> trovata;
    // Looks through both lists, so a hidden chat is found here while conversation does not see it.
    for (const auto* elenco : {&conversazioni, &conversazioni_nascoste}) {
      if (auto it = std::ranges::find(*elenco, peer, &qv::client::ConversationSummary::peer); it != elenco->end()) {
        trovata = *it;
      }
    }
    return o_guasto(trovata);
  }
  std::expected<std::vector<std::string>, Guaio> severed_peers() override { return o_guasto(recisi); }
  std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view, std::uint8_t, std::uint64_t,
                                                                       std::int32_t) override {
    return o_guasto(decisione);
  }
  std::expected<Uuid, Guaio> this_device_id() override { return o_guasto(kQuesto); }
  std::expected<std::string, Guaio> own_address() override { return o_guasto(std::string("io")); }
  std::expected<std::vector<protocol::DeviceEntry>, Guaio> account_devices() override { return o_guasto(dispositivi); }
  std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, Guaio> group_member_devices(
      std::string_view) override {
    return o_guasto(per_membro);
  }
  // Succeeds even when guasto is set and records each signal, so an empty segnali shows that a
  // refusal came before the client was reached.
  std::expected<void, Guaio> send_call_signal(std::string_view peer, SegnaleInUscita s) override {
    segnali.emplace_back(std::string(peer), std::move(s));
    return {};
  }
};

// Two cores from the same environment: chiuso is left without a client and stays closed, while
// nucleo is given the fake one. The test keeps its own pointer to the client and can edit its data
// afterwards.
struct Domande : ::testing::Test {
  Ambiente pc;
  std::shared_ptr<Nucleo> chiuso = pc.spento();
  std::shared_ptr<Nucleo> nucleo = pc.spento();
  std::shared_ptr<ClientDelleDomande> client = std::make_shared<ClientDelleDomande>();
  Domande() {
    // The cache belongs to no single core, so it is cleared before and after each test; otherwise
    // what one test learnt about a group could answer for the next.
    group_richiesta_cache_clear();
    // bea has a nickname, a mute that runs out at 2000 and messages from us; carlo is blocked and
    // still a request; dora is a request without a sending key. The tests below lean on these
    // differences.
    client->conversazioni = {
        {.peer = "bea", .chiave_invio = "k-bea", .nome_mostrato = "Beatrice", .soprannome = "Bea",
         .muted_until_ms = 2000, .gli_ho_scritto = true},
        {.peer = "carlo", .chiave_invio = "k-carlo", .nome_mostrato = "Carlo", .blocked = true, .richiesta = true},
        {.peer = "dora", .chiave_invio = "", .richiesta = true},
    };
    nucleo->imposta_stato(client);
  }
  ~Domande() override { group_richiesta_cache_clear(); }
};

TEST_F(Domande, AClosedCoreAndAFailedLookupGiveTheFixedAnswers) {
  // The first round asks a core with no client, the second one whose lookups fail. Both must give
  // the same harmless answers, with no name, no facts and no permission.
  for (auto* n : {chiuso.get(), nucleo.get()}) {
    client->guasto = true;
    EXPECT_EQ(notification_sender_name(*n, "bea"), "");
    EXPECT_FALSE(message_notice_facts(*n, "bea", 2, 1000, 60));
    EXPECT_FALSE(group_notice_facts(*n, "g", 1000));
    EXPECT_EQ(other_active_devices(*n), DispositiviAttivi{});
    EXPECT_FALSE(group_call_peer_allowed(*n, "g", "k-bea"));
    EXPECT_TRUE(own_devices_in_group(*n, "g").empty());
    EXPECT_FALSE(call_peer_facts(*n, "bea"));
    EXPECT_EQ(group_call_roster(*n, "g"), GroupCallRoster{});
  }
  // Tried on the closed core alone, because the fake client accepts every signal.
  EXPECT_EQ(send_call_signal(*chiuso, "bea", "c", protocol::SegnaleChiamata::Proposta, "{}", "").error().error,
            "l'archivio di questo PC non e' ancora aperto");
}

TEST_F(Domande, NoticeFactsOfAKnownChatAndOfOneWithoutAConversation) {
  EXPECT_EQ(message_notice_facts(*nucleo, "bea", 2, 1000, 60),
            (MessageNoticeFacts{"Bea", true, false, false, 1, {7, 9}}));
  // The mute ends at 2000 and that instant is already outside it: at 1000 the chat is muted, at
  // 2000 it is not.
  EXPECT_EQ(message_notice_facts(*nucleo, "bea", 2, 2000, 60)->muted, false);
  EXPECT_EQ(message_notice_facts(*nucleo, "ignoto", 2, 1000, 60), (MessageNoticeFacts{"", false, false, true, 1, {7, 9}}));
  // At level 3 a sender without a conversation is not reported as a request.
  client->decisione.livello = 3;
  EXPECT_EQ(message_notice_facts(*nucleo, "ignoto", 2, 1000, 60)->richiesta, false);
  EXPECT_EQ(notification_sender_name(*nucleo, "bea"), "Bea");
  EXPECT_EQ(notification_sender_name(*nucleo, "carlo"), "Carlo");
  // Without a name of its own a chat goes by its user name, and by its fingerprint when that is a placeholder.
  client->conversazioni.push_back({.peer = "elio", .chiave_invio = "elio", .nome_mostrato = "  ", .impronta = "ab12"});
  client->conversazioni.push_back({.peer = "ugo", .chiave_invio = "sconosciuto.e152719790f5c8e60074", .impronta = "e15271"});
  EXPECT_EQ(notification_sender_name(*nucleo, "elio"), "elio");
  EXPECT_EQ(notification_sender_name(*nucleo, "ugo"), "e15271");
  // A name the engine cut short is marked so, as in the window's list.
  client->conversazioni.push_back({.peer = "gio", .chiave_invio = "gio", .nome_mostrato = "Giovanni Battista Maria della Rovere e d",
                                   .nome_tagliato = true});
  EXPECT_EQ(notification_sender_name(*nucleo, "gio"), "Giovanni Battista Maria della Rovere e d…");
  EXPECT_EQ(message_notice_facts(*nucleo, "ugo", 2, 1000, 60)->nome, "e15271");
  // The chat is still in the list with its nickname, yet the name comes back empty, so a
  // notification cannot give a hidden chat away.
  client->nascoste.insert("bea");
  EXPECT_EQ(notification_sender_name(*nucleo, "bea"), "");
  // Each message received asks for these: with a thousand chats, building the list for each held
  // a burst to a few dozen a second.
  EXPECT_EQ(client->elenchi, 0);
}

TEST_F(Domande, ADeviceIdThatIsNoUuidIsRefusedAndSendsNothing) {
  // The id is checked before anything is handed to the client, so a bad one fails with its own
  // error and leaves segnali empty.
  const auto rifiutato = send_call_signal(*nucleo, "bea", "c", protocol::SegnaleChiamata::Candidato, "{}", "non-un-id");
  ASSERT_FALSE(rifiutato);
  EXPECT_EQ(rifiutato.error().error, "errore di backup: identificatore di dispositivo non valido");
  EXPECT_EQ(rifiutato.error().code, "backup");
  EXPECT_TRUE(rifiutato.error().dettagli.empty());
  EXPECT_TRUE(client->segnali.empty());
  // An empty text means no particular device and arrives as nullopt. The plain, urn:uuid: and
  // braced spellings must all come out as the same id.
  for (const auto& testo : {std::string(), kAltro.text(), "urn:uuid:" + kAltro.text(), "{" + kAltro.text() + "}"}) {
    ASSERT_TRUE(send_call_signal(*nucleo, "bea", "c", protocol::SegnaleChiamata::Candidato, "{}", testo)) << testo;
    EXPECT_EQ(client->segnali.back().second.dispositivo, testo.empty() ? std::nullopt : std::optional(kAltro));
  }
}

TEST_F(Domande, AGroupCallPeerIsAllowedOnlyWhenNothingRefusesIt) {
  // Each refusal has its own cause: k-carlo belongs to a chat that is blocked and still a request,
  // k-reciso is among the severed peers, and the group invitato is itself only a request.
  // k-nessuno has no chat at all and is allowed, since nothing speaks against it.
  client->gruppi = {{.group_id = "g"}, {.group_id = "invitato", .richiesta = true}};
  client->recisi = {"k-reciso"};
  EXPECT_TRUE(group_call_peer_allowed(*nucleo, "g", "k-bea"));
  EXPECT_TRUE(group_call_peer_allowed(*nucleo, "g", "k-nessuno"));
  EXPECT_FALSE(group_call_peer_allowed(*nucleo, "g", "k-carlo"));
  EXPECT_FALSE(group_call_peer_allowed(*nucleo, "g", "k-reciso"));
  EXPECT_FALSE(group_call_peer_allowed(*nucleo, "invitato", "k-bea"));
}

// An entry of the account's device list, revoked or not.
protocol::DeviceEntry dispositivo(const Uuid& id, bool revocato) {
  protocol::DeviceEntry d;
  d.id = id;
  // A time being set is what marks the entry as revoked; how long ago it was makes no difference
  // here.
  if (revocato) d.revoked_at_ms = 1;
  return d;
}

TEST_F(Domande, DevicesOfThisAccountAndOfUsInAGroup) {
  // The pair tells whether this device is itself on the list as active, and how many others are.
  // The revoked kAltro does not count, giving {true, 0}; one more active entry gives {true, 1};
  // taking our own entry away leaves {false, 1}.
  client->dispositivi = {dispositivo(kQuesto, false), dispositivo(kAltro, true)};
  EXPECT_EQ(other_active_devices(*nucleo), (DispositiviAttivi{true, 0}));
  client->dispositivi.push_back(dispositivo(*Uuid::parse("0123456789abcdef0123456789abcdef"), false));
  EXPECT_EQ(other_active_devices(*nucleo), (DispositiviAttivi{true, 1}));
  client->dispositivi.erase(client->dispositivi.begin());
  EXPECT_EQ(other_active_devices(*nucleo), (DispositiviAttivi{false, 1}));

  // With no entry for our address the answer falls back to this device alone. A failed lookup
  // gives an empty list instead, as the test of the fixed answers shows.
  EXPECT_EQ(own_devices_in_group(*nucleo, "g"), std::vector<std::string>{kQuesto.text()});
  client->per_membro = {{"altri", {"x"}}, {"io", {"d1", kQuesto.text()}}};
  EXPECT_EQ(own_devices_in_group(*nucleo, "g"), (std::vector<std::string>{"d1", kQuesto.text()}));
}

TEST_F(Domande, CallPeerFacts) {
  client->conversazioni_nascoste = {{.peer = "elsa", .chiave_invio = "k-elsa", .gli_ho_scritto = true, .nascosta = true}};
  EXPECT_EQ(call_peer_facts(*nucleo, "bea"), (CallPeerFacts{"k-bea", true, false}));
  EXPECT_EQ(call_peer_facts(*nucleo, "carlo"), (CallPeerFacts{"k-carlo", false, false}));
  // An empty sending key is turned into nullopt, so a caller cannot take it for a usable address.
  // carlo is a request as well, but he is blocked and has a key, and his last flag stays false.
  EXPECT_EQ(call_peer_facts(*nucleo, "dora"), (CallPeerFacts{std::nullopt, false, true}));
  // A hidden chat's peer may call: its call rings under the program's name.
  EXPECT_EQ(call_peer_facts(*nucleo, "elsa"), (CallPeerFacts{"k-elsa", true, false}));
  // A peer found in neither list gives no facts, the same answer as a failed lookup.
  EXPECT_FALSE(call_peer_facts(*nucleo, "ignoto"));
  client->guasto = true;
  EXPECT_FALSE(call_peer_facts(*nucleo, "bea"));
}

TEST_F(Domande, TheRosterListsEachMemberOnceWithItsShownName) {
  const std::string segnaposto = "sconosciuto.0a1b2c3d4e5f";
  // Of the eight entries the second k-bea and the one without an address drop out, which leaves
  // six in their original order.
  client->gruppi = {{.group_id = "g",
                     .nome = "Amici",
                     .membri = {{"k-bea", "bea nel gruppo"}, {"k-bea", "di nuovo"}, {"k-ugo", "Ugo"},
                                {segnaposto, ""}, {"", "senza indirizzo"}, {"k-zeta", ""},
                                {"carlo", "carlo nel gruppo"}, {"gio", "gio nel gruppo"}}}};
  client->conversazioni.push_back({.peer = "gio", .chiave_invio = "gio", .nome_mostrato = "Giovanni Battista Maria della Rovere e d",
                                   .nome_tagliato = true});
  const auto roster = group_call_roster(*nucleo, "g");
  EXPECT_EQ(roster.nome, "Amici");
  EXPECT_EQ(roster.distinti, 6u);
  ASSERT_EQ(roster.membri.size(), 6u);
  // The name from our own chat wins over the one the group carries. k-ugo has no chat and keeps
  // the group's name, and k-zeta, with neither, goes by its address.
  EXPECT_EQ(roster.membri[0], (MembroInChiamata{"k-bea", "Bea", ""}));
  EXPECT_EQ(roster.membri[1], (MembroInChiamata{"k-ugo", "Ugo", ""}));
  // A placeholder address is not shown as a name: nome stays empty and etichetta carries something
  // to show instead.
  EXPECT_EQ(roster.membri[2].nome, "");
  EXPECT_FALSE(roster.membri[2].etichetta.empty());
  EXPECT_EQ(roster.membri[3], (MembroInChiamata{"k-zeta", "k-zeta", ""}));
  // A member known by the chat's peer, not its sending key, is named by that chat too.
  EXPECT_EQ(roster.membri[4], (MembroInChiamata{"carlo", "Carlo", ""}));
  // A name the engine cut short is marked so, as in the window's list.
  EXPECT_EQ(roster.membri[5], (MembroInChiamata{"gio", "Giovanni Battista Maria della Rovere e d…", ""}));
  EXPECT_EQ(group_call_roster(*nucleo, "altro"), GroupCallRoster{});
}

}  // namespace
}  // namespace qv::desktop::test
