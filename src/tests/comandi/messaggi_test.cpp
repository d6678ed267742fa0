// The one-to-one message commands through the dispatcher, the engine on the test service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "comandi/freno.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "viste/sblocchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The whole answer is compared, prefix included. This error carries no "code" key, and that
// absence tells a refusal at the gate from an error raised further in.
constexpr std::string_view kBloccata = R"(ok {"error":"questa chat e' bloccata: si apre con la passphrase di questo PC"})";

// Builds the full expected answer, with the name filled in twice; doubled braces are how fmt
// writes a single one. For "rita" it starts with ok
// {"code":"richiesta_da_accettare","dettagli":["rita"]. The name is inserted without JSON
// escaping, so pass names without quotes or backslashes.
std::string richiesta_di(std::string_view nome) {
  return fmt::format(
      R"(ok {{"code":"richiesta_da_accettare","dettagli":["{0}"],"error":"«{0}» ti ha scritto per primo: accetta la richiesta per rispondere"}})",
      nome);
}

struct MessaggiDalComando : ConClient {
  Sblocchi& sblocchi() { return *guscio.stati.trova<Sblocchi>(); }
  // The generation is read at the moment of recording, so the unlock goes in under the current
  // one. An ASSERT inside a helper returns from the helper alone: a failed unlock is reported, but
  // the test body goes on.
  void sblocca(std::string_view chat) { ASSERT_TRUE(sblocco_record(sblocchi(), chat, sblocchi().generazione())); }
  // Reads the contact straight from the store by address, so tests check what was saved and not
  // what a command answered. Both the result and the optional inside it are dereferenced
  // unchecked: the contact must already exist.
  protocol::Contact memorizzato(const protocol::Contact& c) {
    auto store = test_engine(client()).store.lock();
    return **store::get_contact(*store, c.address);
  }
  // True for the exact locked answer alone. False means "past the gate", not "succeeded": another
  // error gives false too.
  bool chiamata_bloccata(std::string_view comando, std::string_view corpo) { return chiama(std::string(comando), corpo) == kBloccata; }
};

// Each command that shows a chat's content, on the chat its content comes from.
struct ComandoCheMostra {
  std::string_view nome;
  // A plain function pointer is enough because the lambdas in the table capture nothing. A builder
  // is needed because the chat goes under "peer" in some commands and under "from_peer" in others.
  std::string (*corpo)(const std::string& chat);
};
// The forwards name as recipient zeno, for whom the test looping over this table creates no
// contact, so they need not succeed once the source chat is open. Entry 0 is also used by position
// and has to stay qv_client_read_marks.
const ComandoCheMostra kCheMostrano[] = {
    {"qv_client_read_marks", [](const std::string& c) { return fmt::format(R"({{"peer":"{}"}})", c); }},
    {"qv_client_reactions", [](const std::string& c) { return fmt::format(R"({{"peer":"{}"}})", c); }},
    {"qv_client_forward",
     [](const std::string& c) { return fmt::format(R"({{"to_username":"zeno","from_peer":"{}","message_uid":"u1"}})", c); }},
    {"qv_client_forward_id",
     [](const std::string& c) { return fmt::format(R"({{"to_username":"zeno","from_peer":"{}","message_id":-5}})", c); }},
};

// Bea and cleo are closed through different flags of discrezione, which shows that either one
// alone closes a chat. Dario has neither and stays readable throughout.
TEST_F(MessaggiDalComando, ClosedChatsAreRefusedUntilUnlockedWithinThreeHundredSeconds) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto dario = contatto("dario", 7);
  discrezione(bea, false, true);
  discrezione(cleo, true, false);
  // A text that cannot be matched to a chat is treated as closed, not let through.
  const std::string non_indirizzo = "non un indirizzo";
  for (const auto& c : kCheMostrano) {
    SCOPED_TRACE(c.nome);
    for (const auto& chiusa : {testo(bea), testo(cleo), non_indirizzo}) EXPECT_TRUE(chiamata_bloccata(c.nome, c.corpo(chiusa))) << chiusa;
    EXPECT_FALSE(chiamata_bloccata(c.nome, c.corpo(testo(dario))));
    // Another form of bea's address is another chat for the unlock.
    auto maiuscolo = testo(bea);
    std::ranges::transform(maiuscolo, maiuscolo.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
    // Recorded once per command in the table, always under the same key. It stays among the
    // unlocks and is counted when they are drained at the end.
    sblocca(maiuscolo);
    EXPECT_TRUE(chiamata_bloccata(c.nome, c.corpo(testo(bea))));
  }

  // These unlocks start the clock for both checks below: at 299 seconds the chats are open, at 300
  // they are closed, so the limit itself is already outside. The reads made at 299 do not renew
  // anything, or the chats would still be open one second later.
  for (const auto& chat : {testo(bea), testo(cleo), non_indirizzo}) sblocca(chat);
  orologio->avanza(seconds(299));
  for (const auto& c : kCheMostrano) {
    for (const auto& chat : {testo(bea), testo(cleo)}) EXPECT_FALSE(chiamata_bloccata(c.nome, c.corpo(chat))) << c.nome;
  }
  // A text that is no address passes the gate and meets the parser.
  EXPECT_NE(chiama("qv_client_read_marks", kCheMostrano[0].corpo(non_indirizzo)).find(R"("code":)"), std::string::npos);
  orologio->avanza(seconds(1));
  for (const auto& c : kCheMostrano) {
    for (const auto& chat : {testo(bea), testo(cleo), non_indirizzo}) EXPECT_TRUE(chiamata_bloccata(c.nome, c.corpo(chat))) << c.nome;
  }

  // A loss of focus closes what was unlocked a moment ago; expired unlocks left with it.
  for (const auto& chat : {testo(bea), testo(cleo)}) sblocca(chat);
  // Four distinct texts were unlocked: bea's address, its upper-case form, cleo's address and the
  // text that is no address. Unlocking bea and cleo again replaced their entries instead of adding
  // two, and the two expired ones are still counted.
  EXPECT_EQ(sblocchi_drain(sblocchi()).size(), 4u);
  // No time has passed since the last unlock, so it is the drain that closes these chats and not
  // the 300 seconds.
  for (const auto& chat : {testo(bea), testo(cleo)}) EXPECT_TRUE(chiamata_bloccata("qv_client_read_marks", kCheMostrano[0].corpo(chat)));
}

// The lock applies to listing drafts and not to writing them: saving one for bea or cleo succeeds
// while their chats are closed.
TEST_F(MessaggiDalComando, DraftsOfClosedChatsAreLeftOutAndGroupDraftsKept) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto dario = contatto("dario", 7);
  discrezione(bea, false, true);
  discrezione(cleo, true, false);
  for (const auto& c : {bea, cleo, dario}) {
    ASSERT_EQ(chiama("qv_client_set_draft", fmt::format(R"({{"peer":"{}","text":"per {}"}})", testo(c), c.username)),
              R"(ok {"ok":true})");
  }
  ASSERT_TRUE(client::set_group_draft(client(), "g1", "al gruppo"));
  // Looks for each known text in the raw answer, in the fixed order of this list. The comparisons
  // below therefore say which drafts are present, not in what order the command returns them.
  const auto bozze = [&] {
    const auto r = chiama("qv_client_drafts", "{}");
    std::vector<std::string> testi;
    for (const auto t : {"per bea", "per cleo", "per dario", "al gruppo"}) {
      if (r.find(t) != std::string::npos) testi.emplace_back(t);
    }
    return testi;
  };
  EXPECT_EQ(bozze(), (std::vector<std::string>{"per dario", "al gruppo"}));
  // Opens bea alone; cleo's draft stays out, so an unlock counts for its own chat.
  sblocca(testo(bea));
  EXPECT_EQ(bozze(), (std::vector<std::string>{"per bea", "per dario", "al gruppo"}));
  // The draft was hidden again, not deleted: the same list as before the unlock comes back once
  // 300 seconds have gone by.
  orologio->avanza(seconds(300));
  EXPECT_EQ(bozze(), (std::vector<std::string>{"per dario", "al gruppo"}));
  // Cleared by an empty text.
  ASSERT_EQ(chiama("qv_client_set_draft", fmt::format(R"({{"peer":"{}","text":""}})", testo(dario))), R"(ok {"ok":true})");
  EXPECT_EQ(bozze(), (std::vector<std::string>{"al gruppo"}));
}

TEST_F(MessaggiDalComando, ReadMarksOfAnOpenChatAndForwardsPastTheGate) {
  const auto bea = contatto("bea", 3);
  // The third argument makes rita a request still to be accepted, as the refusals naming her show.
  const auto rita = contatto("rita", 9, true);
  EXPECT_EQ(chiama("qv_client_read_marks", fmt::format(R"({{"peer":"{}"}})", testo(bea))), R"(ok {"ok":[]})");
  EXPECT_EQ(chiama("qv_client_reactions", fmt::format(R"({{"peer":"{}"}})", testo(bea))), R"(ok {"ok":[]})");
  // To a name without a chat: refused naming its canonical form.
  EXPECT_EQ(chiama("qv_client_forward", fmt::format(R"({{"to_username":" Zeno ","from_peer":"{}","message_uid":"u1"}})", testo(bea))),
            richiesta_di("zeno"));
  // Out of a chat that is a request, even towards a known chat.
  EXPECT_EQ(chiama("qv_client_forward_id", fmt::format(R"({{"to_username":"bea","from_peer":"{}","message_id":3}})", testo(rita))),
            richiesta_di("rita"));
  // The chat is open and the recipient known, so the call gets as far as looking for a message
  // that does not exist. Only the start is checked, enough to tell a coded error from a success or
  // a locked chat.
  const auto inoltro = chiama("qv_client_forward", fmt::format(R"({{"to_username":"bea","from_peer":"{}","message_uid":"nessuno"}})", testo(bea)));
  EXPECT_TRUE(inoltro.starts_with(R"(ok {"code":)")) << inoltro;
  // An argument of the wrong type never reaches the command: the answer begins with "rifiuto"
  // instead of "ok", the prefix that even the commands' own errors carry.
  EXPECT_EQ(chiama("qv_client_resend", R"({"message_id":1.5})"),
            "rifiuto invalid args `message_id` for command `qv_client_resend`: invalid type: floating point `1.5`, expected i64");
}

TEST_F(MessaggiDalComando, ARequestIsRefusedByEveryCommandThatSendsToIt) {
  auto rita = contatto("rita", 9, true);
  const auto bea = contatto("bea", 3);
  // Names are written in mixed case on purpose, and the refusal still says "rita". The uids and
  // the shared address "x" match nothing real, so the request has to be noticed before those
  // values are looked at. The braces deduce an initializer_list, which needs the same pair type
  // for each element.
  const auto corpi = {
      std::pair{"qv_client_send", R"({"peer":"Rita","body":"ciao"})"},
      std::pair{"qv_client_send_reply", R"({"peer":"rita","body":"ciao","reply_to":null})"},
      std::pair{"qv_client_react", R"({"peer":"rita","message_uid":"u","emoji":"x"})"},
      std::pair{"qv_client_edit", R"({"peer":"rita","message_uid":"u","text":"x"})"},
      std::pair{"qv_client_delete_for_everyone", R"({"peer":"rita","message_uid":"u"})"},
      std::pair{"qv_client_set_disappearing", R"({"peer_username":"RITA","seconds":300})"},
      std::pair{"qv_client_share_contact", R"({"peer_username":"rita","contatto_canonical":"x"})"},
  };
  for (const auto& [comando, corpo] : corpi) EXPECT_EQ(chiama(comando, corpo), richiesta_di("rita")) << comando;
  // Typing indicators and read receipts answer a plain false towards a request, not an error.
  EXPECT_EQ(chiama("qv_client_send_typing", R"({"peer":"rita","active":true})"), R"(ok {"ok":false})");
  EXPECT_EQ(chiama("qv_client_send_read_receipt", R"({"peer":"rita","uids":["u"]})"), R"(ok {"ok":false})");
  // Bea is an accepted contact, so here it is the empty list of uids that gives false.
  EXPECT_EQ(chiama("qv_client_send_read_receipt", R"({"peer":"bea","uids":[]})"), R"(ok {"ok":false})");

  // A nickname names the request first.
  rita.soprannome = "la vicina";
  {
    // The inner braces let go of the store before the next command needs it.
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_contact(*store, rita, 0));
  }
  // The peer is still addressed as "rita"; only the name shown in the refusal changes, and it is
  // read from the stored contact.
  EXPECT_EQ(chiama("qv_client_react", R"({"peer":"rita","message_uid":"u","emoji":"x"})"), richiesta_di("la vicina"));

  // A name without a chat: only the plain send leaves it to the facade.
  for (const auto& comando : {"qv_client_send_reply", "qv_client_react", "qv_client_edit", "qv_client_delete_for_everyone"}) {
    // One body carries the fields of all four commands. This works because a command ignores the
    // keys it does not use.
    const auto corpo = std::string(R"({"peer":"Zeno","body":"b","reply_to":null,"message_uid":"u","emoji":"x","text":"t"})");
    EXPECT_EQ(chiama(comando, corpo), richiesta_di("zeno")) << comando;
  }
  EXPECT_NE(chiama("qv_client_send", R"({"peer":"Zeno","body":"b"})"), richiesta_di("zeno"));
}

// An unlock opens a chat for reading but does not lift its protection. Bea, the recipient, is an
// ordinary contact, so the refusal is due to cleo alone.
TEST_F(MessaggiDalComando, AProtectedContactIsNeverSharedEvenRightAfterAnUnlock) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  discrezione(cleo, true, false);
  sblocca(testo(cleo));
  EXPECT_EQ(chiama("qv_client_share_contact", fmt::format(R"({{"peer_username":"bea","contatto_canonical":"{}"}})", testo(cleo))),
            R"(ok {"error":"questa persona non si puo' condividere: la sua chat e' protetta"})");
}

TEST_F(MessaggiDalComando, TheTypingBrakeLetsOneIndicatorThroughPerFourSeconds) {
  contatto("bea", 3);
  contatto("cleo", 5);
  {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::meta_put(*store, "mostra_quando_scrivo", Bytes{0}));
  }
  const auto scrive = [&](std::string_view peer, bool attivo) {
    // fmt prints a bool as true or false, which is also valid JSON.
    return chiama("qv_client_send_typing", fmt::format(R"({{"peer":"{}","active":{}}})", peer, attivo));
  };
  const std::string si = R"(ok {"ok":true})";
  const std::string no = R"(ok {"ok":false})";
  // Timeline for bea: let through at 0 s, braked at 3 s and at exactly 4 s, let through at 4.001
  // s. The gap must be longer than four seconds, and a braked attempt does not restart it. "BEA"
  // shares bea's entry, while cleo has her own.
  EXPECT_EQ(scrive("bea", true), si);
  orologio->avanza(seconds(3));
  EXPECT_EQ(scrive("BEA", true), no);
  EXPECT_EQ(scrive("cleo", true), si);
  orologio->avanza(seconds(1));
  EXPECT_EQ(scrive("bea", true), no);
  orologio->avanza(milliseconds(1));
  EXPECT_EQ(scrive("bea", true), si);
  // A stop is never braked and clears the peer.
  orologio->avanza(seconds(1));
  EXPECT_EQ(scrive("bea", false), si);
  // No time has passed since the stop, and the last start went through one second ago. Without the
  // stop having cleared bea's entry this would be braked.
  EXPECT_EQ(scrive("bea", true), si);
  EXPECT_EQ(scrive("bea", false), si);
  EXPECT_EQ(scrive("bea", false), si);
}

// Calls the brake directly with chosen instants, which allows a time before the last one let
// through; the dispatcher tests only move their clock forward.
TEST(Freno, AnEarlierInstantIsBrakedAndAStopClearsThePeer) {
  auto orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  Freno freno(orologio);
  const auto t = orologio->adesso();
  EXPECT_TRUE(freno_allows(freno, "bea", true, t));
  EXPECT_FALSE(freno_allows(freno, "bea", true, t + seconds(4)));
  // An instant before the recorded one gives a negative gap, which counts as too short. The
  // refusal leaves the record at t, so t + 4.001 s passes next.
  EXPECT_FALSE(freno_allows(freno, "bea", true, t - milliseconds(1)));
  EXPECT_TRUE(freno_allows(freno, "bea", true, t + seconds(4) + milliseconds(1)));
  EXPECT_TRUE(freno_allows(freno, "bea", false, t + seconds(5)));
  // Only 999 ms after the start let through at t + 4.001 s; it passes because the stop just before
  // removed that record.
  EXPECT_TRUE(freno_allows(freno, "bea", true, t + seconds(5)));
}

struct Segnalazione : MessaggiDalComando {
  // A member initializer runs while the fixture is being constructed, before SetUp, so contatto
  // has to be usable by then.
  protocol::Contact bruno = contatto("bruno", 7);
  // The leading space and capital in " Bruno" make each report depend on the name being
  // normalised. The reason goes into the JSON as it is, so a test can pass JSON escapes in it.
  std::string segnala(std::string_view motivo, std::uint32_t quanti) {
    return chiama("qv_client_segnala",
                  fmt::format(R"({{"peer_username":" Bruno","motivo":"{}","quanti_messaggi":{}}})", motivo, quanti));
  }
};

TEST_F(Segnalazione, ABlankOrOverlongReasonIsRefusedBeforeAnything) {
  const std::string troppo = R"(ok {"error":"il motivo della segnalazione e' troppo corto o troppo lungo"})";
  // The doubled backslashes reach the JSON parser as escapes, which turn into a tab and an
  // ideographic space. Blank therefore covers Unicode white space and not just ASCII.
  EXPECT_EQ(segnala(" \\t\\u3000 ", 0), troppo);
  EXPECT_EQ(segnala(std::string(2'001, 'a'), 0), troppo);
  // 1,001 two-byte letters are 2,002 bytes.
  std::string lunghe;
  // 1,001 letters would fit a limit counted in letters; the refusal shows that the limit counts
  // bytes.
  for (int i = 0; i < 1'001; ++i) lunghe += "è";
  EXPECT_EQ(segnala(lunghe, 0), troppo);
  EXPECT_FALSE(memorizzato(bruno).blocked);
  EXPECT_EQ(viste("POST /v1/segnalazioni"), 0u);
}

TEST_F(Segnalazione, AReportTheFacadeRefusesBlocksNothing) {
  // Each reason passes the command's length check, even the single letter, and is refused later
  // with a code. "spam" is refused here because of the 500 messages: with 0 it is accepted, as the
  // next test shows.
  for (const auto& [motivo, quanti] : {std::pair{"molestie ripetute", 0u}, std::pair{"spam", 500u}, std::pair{"s", 0u}}) {
    const auto r = segnala(motivo, quanti);
    EXPECT_TRUE(r.starts_with(R"(ok {"code":"segnalazione_con_contenuti")")) << r;
  }
  // Exactly 2,000 bytes passes the command's own check.
  EXPECT_TRUE(segnala(std::string(2'000, 'a'), 0).starts_with(R"(ok {"code":"segnalazione_con_contenuti")"));
  // The refusal has to come before the block is stored, or bruno would end up blocked by a report
  // that was never sent.
  EXPECT_FALSE(memorizzato(bruno).blocked);
  EXPECT_EQ(viste("POST /v1/segnalazioni"), 0u);
}

TEST_F(Segnalazione, SpamBlocksThenReachesTheService) {
  // The spaces around the reason are trimmed before it is compared, otherwise this would be
  // refused like free text.
  EXPECT_EQ(segnala("  spam ", 0), R"(ok {"ok":true})");
  EXPECT_TRUE(memorizzato(bruno).blocked);
  EXPECT_EQ(viste("POST /v1/segnalazioni"), 1u);
}

TEST_F(Segnalazione, TheServiceDownAfterTheBlockAnswersTheErrorAndKeepsTheBlock) {
  (void)qv::client::drain_events(test_engine(client()));
  // Makes the report path answer 503. The block is stored before the service is called, so this
  // failure cannot undo it.
  servizio.stato().controlli().imponi({"/v1/segnalazioni", 503, "", "giu", 1});
  const auto r = segnala("spam", 0);
  EXPECT_TRUE(r.starts_with(R"(ok {"code":"server")")) << r;
  EXPECT_TRUE(memorizzato(bruno).blocked);
  const auto eventi = qv::client::drain_events(test_engine(client()));
  // The queue was emptied before the report, so a match comes from the report itself. get_if gives
  // null for the other kinds of event, which are skipped.
  const auto cambio = std::ranges::find_if(eventi, [&](const client::ClientEvent& e) {
    const auto* c = std::get_if<client::eventi::ConversationStateChanged>(&e);
    return c && c->peer == testo(bruno);
  });
  EXPECT_NE(cambio, eventi.end());
}

TEST_F(Segnalazione, APeerWithoutAChatIsReportedWithoutABlock) {
  EXPECT_TRUE(chiama("qv_client_segnala", R"({"peer_username":"zeno","motivo":"spam","quanti_messaggi":0})")
                  .starts_with(R"(ok {"code":"contatto_sconosciuto")"));
  EXPECT_FALSE(memorizzato(bruno).blocked);
}

TEST_F(MessaggiDalComando, SilenceChoicesSetTheEndFromTheCallsClock) {
  const auto bea = contatto("bea", 3);
  const auto stato = [&](std::string_view resto) {
    return chiama("qv_client_set_conversation_state", fmt::format(R"({{"peer_canonical":"{}"{}}})", testo(bea), resto));
  };
  const std::string si = R"(ok {"ok":true})";
  // The virtual clock is not moved in this test, so the ends computed below can be compared
  // exactly.
  const auto now = orologio->unix_ms();
  EXPECT_EQ(stato(R"(,"silenzio":"8_ore","pinned":true)"), si);
  // Eight hours: 8 × 3,600,000 ms.
  EXPECT_EQ(memorizzato(bea).muted_until_ms, now + 28'800'000);
  EXPECT_TRUE(memorizzato(bea).pinned);
  EXPECT_EQ(stato(R"(,"silenzio":"8 ore","pinned":false)"), R"(ok {"error":"silenzio sconosciuto: 8 ore"})");
  // An unknown choice refuses the whole call: the "pinned":false sent along with it was not
  // applied.
  EXPECT_TRUE(memorizzato(bea).pinned);
  EXPECT_EQ(stato(R"(,"silenzio":"sempre")"), si);
  // "sempre" is stored as a far but finite end: 36,500 days × 86,400,000 ms, that is 100 years of
  // 365 days.
  EXPECT_EQ(memorizzato(bea).muted_until_ms, now + 3'153'600'000'000);
  EXPECT_EQ(stato(R"(,"manual_unread":true,"silenzio":null)"), si);
  // A null choice leaves the silence as it was; only "off" removes it.
  EXPECT_EQ(memorizzato(bea).muted_until_ms, now + 3'153'600'000'000);
  EXPECT_TRUE(memorizzato(bea).pinned);
  EXPECT_EQ(stato(R"(,"silenzio":"off","pinned":true,"archived":true)"), si);
  EXPECT_EQ(memorizzato(bea).muted_until_ms, std::nullopt);
  EXPECT_TRUE(memorizzato(bea).archived);
  // The call asked for both pin and archive. The archive wins, and it also drops the pin set
  // earlier.
  EXPECT_FALSE(memorizzato(bea).pinned);
  // An address with no stored contact answers false, without an error code.
  EXPECT_EQ(chiama("qv_client_set_conversation_state", R"({"peer_canonical":"realm:PUBLIC/aci:00000000-0000-4000-8000-000000000009","pinned":true})"),
            R"(ok {"ok":false})");
}

TEST_F(MessaggiDalComando, ABlockIsSetAndTakenBackLeavingTheArchiveAsItWas) {
  const auto bea = contatto("bea", 3);
  const auto stato = [&](std::string_view resto) {
    return chiama("qv_client_set_conversation_state", fmt::format(R"({{"peer_canonical":"{}"{}}})", testo(bea), resto));
  };
  ASSERT_EQ(stato(R"(,"pinned":true,"archived":true)"), R"(ok {"ok":true})");
  // A block takes the chat from the top of the list; taking it back does not put it there again.
  for (const auto& [resto, bloccata] : {std::pair{R"(,"blocked":true)", true}, std::pair{R"(,"blocked":false)", false}}) {
    EXPECT_EQ(stato(resto), R"(ok {"ok":true})") << resto;
    EXPECT_EQ(memorizzato(bea).blocked, bloccata) << resto;
    EXPECT_FALSE(memorizzato(bea).pinned) << resto;
    EXPECT_TRUE(memorizzato(bea).archived) << resto;
  }
}

TEST_F(MessaggiDalComando, OnlyTheFiveOfferedTimersAreSet) {
  const auto bea = contatto("bea", 3);
  // Values between and beyond the offered ones, up to the largest 32-bit number, are refused and
  // not rounded to a neighbour.
  for (const auto secondi : {60u, 600u, 1'800u, 7'200u, 4'294'967'295u}) {
    EXPECT_EQ(chiama("qv_client_set_disappearing", fmt::format(R"({{"peer_username":"bea","seconds":{}}})", secondi)),
              R"(ok {"error":"questa durata della scomparsa non si offre"})")
        << secondi;
  }
  // Still 0: none of the refused values was stored.
  EXPECT_EQ(chiama("qv_client_disappearing", fmt::format(R"({{"peer_canonical":"{}"}})", testo(bea))), R"(ok {"ok":0})");
  // Five minutes, one hour, one day, seven days, and 0 for off. Zero comes last so that it has to
  // replace a stored 604,800; tried first it would prove nothing, as the timer starts at 0.
  for (const auto secondi : {300u, 3'600u, 86'400u, 604'800u, 0u}) {
    // The timer is stored before it is told to bea, whose devices the service does not know.
    (void)chiama("qv_client_set_disappearing", fmt::format(R"({{"peer_username":"BEA","seconds":{}}})", secondi));
    EXPECT_EQ(chiama("qv_client_disappearing", fmt::format(R"({{"peer_canonical":"{}"}})", testo(bea))),
              fmt::format(R"(ok {{"ok":{}}})", secondi));
  }
}

TEST_F(MessaggiDalComando, DeletingForMeAnIdThatIsNotThereRemovesNothing) {
  const auto bea = contatto("bea", 3);
  for (const auto id : {-5, 0, 42}) {
    EXPECT_EQ(chiama("qv_client_delete_for_me", fmt::format(R"({{"peer":"{}","message_id":{}}})", testo(bea), id)),
              R"(ok {"ok":false})");
  }
  // This command wants the address: a name gives a coded error, while a valid address with an
  // unknown id gives a plain false.
  EXPECT_TRUE(chiama("qv_client_delete_for_me", R"({"peer":"bea","message_id":1})").starts_with(R"(ok {"code":)"));
}

TEST_F(MessaggiDalComando, DraftsAndReadMarksGoToTheStore) {
  const auto bea = contatto("bea", 3);
  EXPECT_EQ(chiama("qv_client_set_draft", fmt::format(R"({{"peer":"{}","text":"a domani"}})", testo(bea))), R"(ok {"ok":true})");
  EXPECT_EQ(chiama("qv_client_mark_read", fmt::format(R"({{"peer":"{}","fino_a_ms":5}})", testo(bea))), R"(ok {"ok":true})");
  // Bea exists, but the peer is looked up by address here, so her name finds no contact.
  EXPECT_TRUE(chiama("qv_client_mark_read", R"({"peer":"bea","fino_a_ms":5})").starts_with(R"(ok {"code":"contatto_sconosciuto")"));
}

// No client is set up: the core holds only a stored problem, and the commands have to return it
// before doing any work of their own.
TEST(NucleoNonPronto, EveryMessageCommandAnswersTheStoredError) {
  GuscioDiProva guscio;
  Cartella cartella;
  Piattaforma piattaforma;
  piattaforma.orologio = std::make_shared<esecuzione::OrologioVirtuale>();
  auto nucleo = std::make_shared<Nucleo>(Percorsi::data_folder_layout(cartella.path()), ConfigurazioneNucleo{}, piattaforma);
  // The three values come back as "error", "dettagli" and "code" in the expected answer.
  nucleo->imposta_stato(Guaio{"l'archivio di questo PC aspetta la passphrase", {"x"}, "passphrase"});
  guscio.stati.gestisci(nucleo);
  manage_message_states(guscio.stati, nucleo);
  const std::string atteso = R"(ok {"code":"passphrase","dettagli":["x"],"error":"l'archivio di questo PC aspetta la passphrase"})";
  EXPECT_EQ(guscio.chiama("qv_client_send", R"({"peer":"bea","body":"b"})"), atteso);
  // "bea" is not an address, which with a running core gives the locked-chat answer. The stored
  // problem comes first.
  EXPECT_EQ(guscio.chiama("qv_client_read_marks", R"({"peer":"bea"})"), atteso);
  EXPECT_EQ(guscio.chiama("qv_client_conversations", "{}"), atteso);
  EXPECT_EQ(guscio.chiama("qv_client_search", R"({"query":"b"})"), atteso);
  EXPECT_EQ(guscio.chiama("qv_client_send_typing", R"({"peer":"bea","active":true})"), atteso);
  // The blank reason would normally be refused as too short; the state of the core is checked
  // before the arguments are judged.
  EXPECT_EQ(guscio.chiama("qv_client_segnala", R"({"peer_username":"bea","motivo":" ","quanti_messaggi":0})"), atteso);
}

}  // namespace
}  // namespace qv::desktop::test
