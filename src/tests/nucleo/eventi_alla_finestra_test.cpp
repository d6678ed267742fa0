// Events on their way to the main window: blanking, dropped kinds and the expiry sweep.

#include <gtest/gtest.h>

#include <map>
#include <variant>

#include "custodia/ambiente.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/eventi.hpp"

namespace qv::desktop::test {
namespace {

namespace eventi = client::eventi;
using client::ClientEvent;

// Stands in for the windows and keeps each emission as window, event name and payload, in the
// order they were sent.
struct FinestreDiProva final : Finestre {
  std::vector<std::tuple<std::string, std::string, std::string>> emessi;
  void emit_to(std::string_view finestra, std::string_view evento, std::string payload) override {
    emessi.emplace_back(finestra, evento, std::move(payload));
  }
};

// A core whose chats answer as the test says: hidden or locked, open, or unreadable.
class ClientDiscreto final : public Client {
 public:
  // An answer may itself be an error, which lets a chat be unreadable and not just open or hidden.
  // std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::expected<bool, Guaio>, std::less<>> chat;
  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override { return std::nullopt; }
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { return 1; }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    auto it = chat.find(peer);
    // A peer the test did not mention counts as open.
    return it == chat.end() ? std::expected<bool, Guaio>(false) : it->second;
  }
  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    return std::vector<GruppoInElenco>{};
  }
  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view,
                                                                            std::optional<CursoreDiGruppo>,
                                                                            std::uint32_t) override {
    return std::vector<MessaggioDiGruppo>{};
  }
};

// Takes a batch the whole way, from events to JSON to the main window, and returns the payload
// emitted. The lotto is new on every call, so an answer about a chat kept from one batch cannot
// leak into the next. "(niente)" means that no event was left to send.
std::string emesso_dopo(const std::vector<ClientEvent>& batch, const Nucleo* nucleo) {
  FinestreDiProva finestre;
  auto valore = events_to_json(batch, {});
  if (!valore) return "(niente)";
  DiscrezioneDelLotto lotto;
  forward_nucleo_eventi(std::move(*valore), nucleo, lotto, finestre);
  EXPECT_EQ(finestre.emessi.size(), 1u);
  EXPECT_EQ(std::get<0>(finestre.emessi.at(0)), "principale");
  EXPECT_EQ(std::get<1>(finestre.emessi.at(0)), "nucleo-eventi");
  return std::get<2>(finestre.emessi.at(0));
}

struct ConChat : ::testing::Test {
  Ambiente pc;
  std::shared_ptr<Nucleo> nucleo = pc.spento();
  std::shared_ptr<ClientDiscreto> client = std::make_shared<ClientDiscreto>();
  ConChat() {
    client->chat.emplace("aperta", false);
    client->chat.emplace("nascosta", true);
    // A chat whose state cannot be read has to be treated like a hidden one, not like an open one.
    client->chat.emplace("illeggibile", std::unexpected(guaio_from_text("il magazzino non risponde")));
    nucleo->imposta_stato(client);
  }
};

TEST_F(ConChat, ContentOfLockedHiddenOrUnreadableChatsIsBlanked) {
  struct Caso {
    const char* peer;
    bool oscurata;
  };
  for (auto [peer, oscurata] : {Caso{"aperta", false}, Caso{"nascosta", true}, Caso{"illeggibile", true}}) {
    const std::string p = peer;
    const std::string corpo = oscurata ? "" : "ciao";
    // Blanking empties the content and the sender's name but keeps the peer, the times and the
    // ids, so the window still learns which chat and message changed. Typing carries no content
    // and passes unchanged. In the reaction it is the emoji that goes, while who remains. The keys
    // come out in alphabetical order, which the expected text depends on.
    EXPECT_EQ(emesso_dopo({eventi::MessageReceived{p, "Bea", "ciao", 5, false, "u", false},
                           eventi::MessageSynced{p, "ciao", 6}, eventi::MessageEdited{p, "u", "ciao"},
                           eventi::ReactionChanged{p, "u", "w", "ciao"}, eventi::Typing{p, true}},
                          nucleo.get()),
              R"([{"at_ms":5,"body":")" + corpo + R"(","mi_nomina":false,"peer":")" + p + R"(","peer_name":")" +
                  (oscurata ? "" : "Bea") + R"(","type":"message_received","uid":"u","via_diretta":false},)" +
                  R"({"at_ms":6,"body":")" + corpo + R"(","peer":")" + p + R"(","type":"message_synced"},)" +
                  R"({"body":")" + corpo + R"(","message_uid":"u","peer":")" + p + R"(","type":"message_edited"},)" +
                  R"({"emoji":")" + corpo + R"(","message_uid":"u","peer":")" + p + R"(","type":"reaction_changed","who":"w"},)" +
                  R"({"active":true,"peer":")" + p + R"(","type":"typing"}])")
        << peer;
  }
}

TEST_F(ConChat, AClosedCoreCountsAsLockedAndAMissingCoreStateBlanksNothing) {
  // This replaces the working client with an error. "aperta" was open a moment ago, but with the
  // core closed nobody can confirm it, so the body is blanked. With nullptr there is no core to
  // ask and the text goes through.
  nucleo->imposta_stato(guaio_from_text("l'archivio di questo PC aspetta la passphrase"));
  const std::vector<ClientEvent> batch = {eventi::MessageSynced{"aperta", "ciao", 1}};
  EXPECT_EQ(emesso_dopo(batch, nucleo.get()), R"([{"at_ms":1,"body":"","peer":"aperta","type":"message_synced"}])");
  EXPECT_EQ(emesso_dopo(batch, nullptr), R"([{"at_ms":1,"body":"ciao","peer":"aperta","type":"message_synced"}])");
}

TEST(EventiAllaFinestra, CallSignalsNeverLeaveAndAnUnwritableEventIsLeftOutAlone) {
  std::vector<std::string> righe;
  auto log = [&](std::string_view r) { righe.emplace_back(r); };
  // A batch made only of call events gives no value at all, not an empty array, so nothing is
  // emitted; an empty batch behaves the same.
  EXPECT_FALSE(events_to_json({eventi::CallSignal{}, eventi::ChiamataAltrove{}, eventi::GroupCallSignal{}}, log));
  EXPECT_FALSE(events_to_json({}, log));
  // The byte \xff is not valid UTF-8, so that one event cannot be written as JSON. The two Typing
  // events around it must survive in their order. The CallSignal is dropped too, but without a log
  // line, since leaving it out is expected.
  auto valore = events_to_json({eventi::Typing{"a", true}, eventi::MessageEdited{"b", "u", "rotto \xff"},
                                eventi::CallSignal{}, eventi::Typing{"c", false}},
                               log);
  ASSERT_TRUE(valore);
  EXPECT_EQ(protocol::json::to_json(*valore),
            R"([{"active":true,"peer":"a","type":"typing"},{"active":false,"peer":"c","type":"typing"}])");
  // The kind is logged, never what the message said.
  EXPECT_EQ(righe, std::vector<std::string>{"eventi scartato=message_edited"});
}

TEST(EventiAllaFinestra, NamesArriveCleaned) {
  // One letter followed by five combining accents, one more than may stay.
  const std::string cinque_segni = "a\u0301\u0301\u0301\u0301\u0301";
  const struct {
    ClientEvent evento;
    std::string atteso;
  } casi[] = {
      {eventi::ContactAdded{"p", "  Bea\u200b ", false, "1"},
       R"([{"name":"Bea","name_verified":false,"peer":"p","safety_number":"1","type":"contact_added"}])"},
      // At most four marks stay on a letter; a name of nothing visible arrives empty.
      {eventi::GroupRenamed{"g", cinque_segni, "x"},
       R"([{"by":"x","group_id":"g","name":")" + std::string("a\u0301\u0301\u0301\u0301") + R"(","type":"group_renamed"}])"},
      {eventi::GroupRenamed{"g", "\u200b\u202e", "x"}, R"([{"by":"x","group_id":"g","name":"","type":"group_renamed"}])"},
  };
  for (const auto& c : casi) {
    auto valore = events_to_json({c.evento}, {});
    ASSERT_TRUE(valore);
    EXPECT_EQ(protocol::json::to_json(*valore), c.atteso);
  }
}

// The number of kinds of a variant, or of a type built on one (the client's events).
template <class... Kind>
constexpr std::size_t generi_della_variante(const std::variant<Kind...>*) {
  // Only the type of the pointer matters, so a null one will do. A type derived from a variant
  // converts to a pointer to its base, and Kind is deduced from there.
  return sizeof...(Kind);
}

TEST(EventiAllaFinestra, EveryKindIsClassifiedForBlanking) {
  std::set<std::string> tipi;
  // Builds one default event for each index of the variant and collects its type name. It reads
  // the kinds from the types themselves, so a new kind joins the set without being added here, but
  // each kind must be default constructible.
  auto aggiungi = [&]<class V>(std::type_identity<V>) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (tipi.insert(std::string(varco::client_event_type(V(std::in_place_index<I>)))), ...);
    }(std::make_index_sequence<generi_della_variante(static_cast<const V*>(nullptr))>());
  };
  aggiungi(std::type_identity<ClientEvent>{});
  aggiungi(std::type_identity<client::EventoDaSollevare>{});
  // Counts distinct names over both variants, so two kinds sharing a name count once. The number
  // has to be changed by hand whenever a kind is added or removed.
  ASSERT_EQ(tipi.size(), 83u);
  std::set<std::string> classificati;
  for (const auto& voce : blanking_table()) classificati.emplace(voce.tipo);
  // The comparison works both ways: it fails for a kind without a row in the table and for a row
  // whose kind no longer exists.
  EXPECT_EQ(classificati, tipi);
}

TEST(EventiAllaFinestra, TheSweepEmitsOnlyWhenSomethingExpiredAndAlwaysMarksOpenedFiles) {
  Accumulo accumulo;
  FinestreDiProva finestre;
  std::vector<std::uint64_t> segnati;
  std::vector<std::string> tenute;
  GanciScaduti ganci;
  // The hooks only write down what they were given, so the test can tell a sweep that called them
  // from one that did not.
  ganci.aperti_mark_expired = [&](std::uint64_t adesso) { segnati.push_back(adesso); };
  ganci.memoria_keep_chats = [&](const std::vector<std::string>& d) { tenute = d; };

  // Nothing expired, so no window hears of it, yet the opened files are still marked with the time
  // 10 and the list of chats to keep is still handed on.
  forward_nucleo_scaduti(Scaduti{{}, {}, std::vector<std::string>{"d1"}}, accumulo, finestre, ganci, 10);
  EXPECT_TRUE(finestre.emessi.empty());
  EXPECT_EQ(segnati, std::vector<std::uint64_t>{10});
  EXPECT_EQ(tenute, std::vector<std::string>{"d1"});

  // Now there are ids to report. They go to the window and into the accumulo as well, with their
  // order and sign kept. The last field holds nullopt, meaning that this sweep brings no list of
  // chats.
  forward_nucleo_scaduti(Scaduti{{3, -4}, {7}, std::nullopt}, accumulo, finestre, ganci, 11);
  ASSERT_EQ(finestre.emessi.size(), 1u);
  EXPECT_EQ(finestre.emessi[0], std::tuple("principale", "nucleo-scaduti", R"({"messages":[3,-4],"group_messages":[7]})"));
  EXPECT_EQ(accumulo.messages, (std::vector<std::int64_t>{3, -4}));
  EXPECT_EQ(accumulo.group_messages, std::vector<std::int64_t>{7});
  EXPECT_EQ(segnati.size(), 2u);
}

TEST(Accumulo, EachListKeepsItsNewestTenThousand) {
  Accumulo accumulo;
  // The ids run from 0 to 10'000, one more than the list may hold. Only the oldest, 0, is dropped,
  // so the front becomes 1 and the back stays 10'000. The group list has a limit of its own and
  // keeps its single id.
  std::vector<std::int64_t> ids(10'001);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int64_t>(i);
  accumulo_add(accumulo, ids, {5});
  ASSERT_EQ(accumulo.messages.size(), 10'000u);
  EXPECT_EQ(accumulo.messages.front(), 1);
  EXPECT_EQ(accumulo.messages.back(), 10'000);
  EXPECT_EQ(accumulo.group_messages, std::vector<std::int64_t>{5});
}

}  // namespace
}  // namespace qv::desktop::test
