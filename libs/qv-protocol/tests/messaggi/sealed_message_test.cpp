// Stored message rows, one-to-one and group, against their exact texts; older and partial
// rows read with the defaults, and the attachment view reads either kind of row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "stored_outcome.hpp"

namespace json = qv::protocol::json;
using qv::protocol::ATempo;
using qv::protocol::AttachmentRef;
using qv::protocol::AVista;
using qv::protocol::GenereATempo;
using qv::protocol::MessageBody;
using qv::protocol::RigaDiSistema;
using qv::protocol::SealedGroupMessage;
using qv::protocol::SealedMessage;
using qv::protocol::SealedMessageAttachments;
using qv::protocol::Sondaggio;
using stored::Case;

namespace {

// Its 53 characters are part of an expected column further down: the row plain(kPeer, "hi", "u1")
// has 185 characters of fixed text plus 53, 2 and 2, which puts the closing brace at column 242.
constexpr std::string_view kPeer = "realm:PUBLIC/aci:0a1b2c3d-0000-4000-8000-00000000000f";
// Members stand in the order the writer uses, because this text is both parsed by ref() and
// compared as output; reordering it would break the exact comparisons.
constexpr std::string_view kRef =
    R"({"id":"blob-1","key":"k","plaintext_digest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","size":7,"mime":"image/jpeg","filename":"a.jpg"})";

// Builds the text of a row with nothing optional set. The arguments go in as they are, so text
// that needs escaping must be passed already escaped. The doubled braces are how fmt writes a
// single one.
std::string plain(std::string_view peer, std::string_view body, std::string_view uid) {
  return fmt::format(
      R"({{"peer":"{}","body":"{}","uid":"{}","edited":false,"reply_to":null,"archive_recipients":[],"attachment":null,"deleted":false,"anteprima":null,"forwarded":false,"speciale":null,"sistema":null}})",
      peer, body, uid);
}

// The result is dereferenced directly, so kRef must stay a text that AttachmentRef can be read
// from.
AttachmentRef ref() { return *json::from_json<AttachmentRef>(kRef); }

// Members such as reply_to are written as null when empty, but the three a_vista members and
// a_tempo are left out, which is why 12 of the 16 appear.
TEST(SealedMessage, PlainMessageHasTheTwelveMembers) {
  SealedMessage m;
  m.peer = kPeer;
  m.body = "hi";
  m.uid = "u1";
  EXPECT_EQ(json::to_json(m), plain(kPeer, "hi", "u1"));
}

TEST(SealedMessage, EveryMemberWrittenInOrder) {
  SealedMessage m;
  m.peer = "p";
  m.body = "b";
  m.uid = "u";
  m.edited = true;
  m.reply_to = "r";
  m.archive_recipients = {"x", "y"};
  m.attachment = ref();
  m.deleted = true;
  // The empty third value and the absent fourth one are not written, so the expected text shows
  // only url and titolo; reading must restore both for the equality at the end to hold.
  m.anteprima = qv::protocol::AnteprimaLink{"https://e.it", "T", "", std::nullopt};
  m.forwarded = true;
  m.speciale = MessageBody{MessageBody::Reaction{"t", "+"}};
  m.sistema = RigaDiSistema{RigaDiSistema::SchermataFatta{true}};
  m.a_vista = AVista{1, 1, true, false, false};
  m.a_vista_rif = ref();
  m.a_vista_aperte = {"o"};
  m.a_tempo = ATempo{1700000000000, GenereATempo::Foto, false};
  const std::string expected = std::string(R"({"peer":"p","body":"b","uid":"u","edited":true,"reply_to":"r",)") +
                               R"("archive_recipients":["x","y"],"attachment":)" + std::string(kRef) +
                               R"(,"deleted":true,"anteprima":{"url":"https://e.it","titolo":"T"},"forwarded":true,)" +
                               R"("speciale":{"kind":"reaction","target":"t","emoji":"+"},)" +
                               R"("sistema":{"kind":"schermata_fatta","da_me":true},)" +
                               R"("a_vista":{"visioni":1,"rimaste":1,"video":true,"mia":false,"aperta":false},)" +
                               R"("a_vista_rif":)" + std::string(kRef) + R"(,"a_vista_aperte":["o"],)" +
                               R"("a_tempo":{"scade_alle_ms":1700000000000,"genere":"foto","scaduto":false}})";
  EXPECT_EQ(json::to_json(m), expected);
  auto back = json::from_json<SealedMessage>(expected);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
}

// Only peer and body are required. Absent members take their defaults, null is fine for the
// optional ones, unknown members are skipped, and an array is read by position with its missing
// tail defaulted, so `["p","","u"]` sets uid.
TEST(SealedMessage, OlderAndPartialRowsTakeTheDefaults) {
  const std::vector<Case> cases = {
      {R"({"peer":"p","body":""})", plain("p", "", "")},
      {R"({"peer":"p","body":"","a_vista":null,"a_vista_rif":null,"a_tempo":null,"reply_to":null})", plain("p", "", "")},
      {R"({"body":"","x":[1,{"y":null}],"peer":"p","sender":"s","sondaggio":{}})", plain("p", "", "")},
      {R"(["p",""])", plain("p", "", "")},
      {R"(["p","","u"])", plain("p", "", "u")},
      {std::string(R"({"peer":"p","body":""})") + "\n", plain("p", "", "")},
      {R"({"peer":"q\"\\\u0001\b\t\n\f\r","body":"è ✓"})",
       plain(R"(q\"\\\u0001\b\t\n\f\r)", "è ✓", "")},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<SealedMessage>(c.input), c.outcome) << c.input;
}

// Null is accepted only where a member is optional: uid, edited and the two lists refuse it. The
// columns show when an error is noticed: a duplicate `peer` at 18, the end of the second key and
// before its value, but a missing member only at the closing brace, 12 in the first row.
TEST(SealedMessage, MalformedRowsFail) {
  // Unlike a bad sistema, a bad a_vista, a_tempo or speciale fails the whole row. The text for the
  // kind `nuovo` spells out the known kinds in order, so a new kind of body changes it. In the
  // visioni rows the column is the last digit: 256 fills columns 44 to 46.
  const std::vector<Case> cases = {
      {R"({"body":"x"})", "missing field `peer` at line 1 column 12"},
      {R"({"peer":"p"})", "missing field `body` at line 1 column 12"},
      {R"({})", "missing field `peer` at line 1 column 2"},
      {R"({"peer":"p","peer":"p","body":""})", "duplicate field `peer` at line 1 column 18"},
      {R"({"peer":"p","body":"","uid":null})", "invalid type: null, expected a string at line 1 column 32"},
      {R"({"peer":"p","body":"","edited":null})", "invalid type: null, expected a boolean at line 1 column 35"},
      {R"({"peer":"p","body":"","uid":3})", "invalid type: integer `3`, expected a string at line 1 column 29"},
      {R"({"peer":"p","body":"","archive_recipients":null})", "invalid type: null, expected a sequence at line 1 column 47"},
      {R"({"peer":"p","body":"","a_vista_aperte":null})", "invalid type: null, expected a sequence at line 1 column 43"},
      {R"({"peer":"p","body":"","a_vista":{"visioni":256,"rimaste":1,"video":false,"mia":false,"aperta":false}})",
       "invalid value: integer `256`, expected u8 at line 1 column 46"},
      {R"({"peer":"p","body":"","a_vista":{"visioni":-1,"rimaste":1,"video":false,"mia":false,"aperta":false}})",
       "invalid value: integer `-1`, expected u8 at line 1 column 45"},
      {R"({"peer":"p","body":"","a_tempo":{"scade_alle_ms":1,"genere":"audio","scaduto":false}})",
       "unknown variant `audio`, expected one of `foto`, `video`, `file` at line 1 column 67"},
      {R"({"peer":"p","body":"","speciale":{"kind":"nuovo"}})",
       "unknown variant `nuovo`, expected one of `text`, `attachment`, `reaction`, `edit`, `posizione`, `contatto`, "
       "`stato_conversazione`, `chiave_accesso`, `sticker`, `cronologia`, `richiesta_gruppo`, `richiesta_rientro`, "
       "`questo_dispositivo`, `chiamata`, `inoltrato`, `da_un_agente`, `elimina`, `timer`, `niente_schermate`, "
       "`schermata_fatta`, `ritirato`, `non_si_apre`, `pausa`, `visione`, `sfondo`, `foto_da_rinnovare`, "
       "`file_diretto`, `storia`, `storia_ritirata`, `storia_vista`, `storie_propie`, `receipt`, `typing`, `sync` at "
       "line 1 column 48"},
      {R"({"peer":"p","body":""}x)", "trailing characters at line 1 column 23"},
      {R"(["p"])", "invalid length 1, expected struct SealedMessage with 16 elements at line 1 column 5"},
      {R"("p")", "invalid type: string \"p\", expected struct SealedMessage at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<SealedMessage>(c.input), c.outcome) << c.input;
}

// A body nested in forwarded bodies counts every level against the reader's depth.
TEST(SealedMessage, NestingIsBoundedAt127Levels) {
  // The argument counts wrappers alone. With 126 of them, the record and the innermost body bring
  // the depth to 128, one more than the reader allows.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"({"kind":"inoltrato","inner":)";
      close += "}";
    }
    return std::string(R"({"peer":"p","body":"","speciale":)") + open + R"({"kind":"typing","active":true})" + close + "}";
  };
  // The record, one object per wrapper and the innermost body: 127 levels at 125 wrappers.
  auto ok = json::from_json<SealedMessage>(nested(125));
  ASSERT_TRUE(ok) << ok.error().text();
  auto too_deep = json::from_json<SealedMessage>(nested(126));
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().text().find("recursion limit exceeded"), std::string::npos) << too_deep.error().text();
}

// Group rows have their own member order, with uid after attachment and edited near the end, so
// plain cannot serve with another first key. The uid is fixed as empty here.
std::string group_plain(std::string_view sender, std::string_view body) {
  return fmt::format(
      R"({{"sender":"{}","body":"{}","attachment":null,"uid":"","forwarded":false,"reply_to":null,"deleted":false,"sondaggio":null,"archive_recipients":[],"edited":false,"speciale":null}})",
      sender, body);
}

// A sondaggio is read strictly: a missing domanda or opzioni fails the row, and only multipla has
// a default, false. As an array it needs its first two elements, so `["?",["a"]]` is read and
// `["?"]` is not. Members of one-to-one rows, such as peer and sistema, are skipped as unknown,
// whatever they hold.
TEST(SealedGroupMessage, ReadsAndWritesItsMembers) {
  const std::string poll = R"({"domanda":"Dove?","opzioni":["qui","là"],"multipla":false})";
  // The row with perche_non_partito takes the plain text without its last character, the closing
  // brace, then adds the member and a new brace. When the member is null or absent it is not
  // written at all.
  const std::vector<Case> cases = {
      {R"({"sender":"s","body":""})", group_plain("s", "")},
      {R"({"sender":"s","body":"","perche_non_partito":null})", group_plain("s", "")},
      {R"({"sender":"s","body":"","peer":"p","anteprima":{"x":1},"sistema":7})", group_plain("s", "")},
      {R"({"sender":"s","body":"","perche_non_partito":"rete"})",
       group_plain("s", "").substr(0, group_plain("s", "").size() - 1) + R"(,"perche_non_partito":"rete"})"},
      {R"({"sender":"s","body":"","sondaggio":{"domanda":"Dove?","opzioni":["qui","là"]}})",
       fmt::format(R"({{"sender":"s","body":"","attachment":null,"uid":"","forwarded":false,"reply_to":null,"deleted":false,"sondaggio":{},"archive_recipients":[],"edited":false,"speciale":null}})",
                   poll)},
      {R"({"sender":"s","body":"","sondaggio":{"domanda":"?","opzioni":[],"multipla":true}})",
       R"({"sender":"s","body":"","attachment":null,"uid":"","forwarded":false,"reply_to":null,"deleted":false,"sondaggio":{"domanda":"?","opzioni":[],"multipla":true},"archive_recipients":[],"edited":false,"speciale":null})"},
      {R"({"sender":"s","body":"","sondaggio":{"domanda":"?"}})", "missing field `opzioni` at line 1 column 51"},
      {R"({"sender":"s","body":"","sondaggio":{"opzioni":[]}})", "missing field `domanda` at line 1 column 50"},
      {R"({"sender":"s","body":"","sondaggio":{}})", "missing field `domanda` at line 1 column 38"},
      {R"({"sender":"s","body":"","sondaggio":["?",["a"]]})",
       R"({"sender":"s","body":"","attachment":null,"uid":"","forwarded":false,"reply_to":null,"deleted":false,"sondaggio":{"domanda":"?","opzioni":["a"],"multipla":false},"archive_recipients":[],"edited":false,"speciale":null})"},
      {R"({"sender":"s","body":"","sondaggio":["?"]})",
       "invalid length 1, expected struct Sondaggio with 3 elements at line 1 column 41"},
      {plain(kPeer, "hi", "u1"), "missing field `sender` at line 1 column 242"},
      {R"({"body":""})", "missing field `sender` at line 1 column 11"},
      {R"({"sender":"s"})", "missing field `body` at line 1 column 14"},
      {R"({"sender":"s","body":"","edited":true,"edited":true})", "duplicate field `edited` at line 1 column 46"},
      {R"({"sender":"s","body":"","archive_recipients":null})", "invalid type: null, expected a sequence at line 1 column 49"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<SealedGroupMessage>(c.input), c.outcome) << c.input;
}

// The members are set to values other than their defaults, so one that the writer or the reader
// dropped would make the final comparison fail.
TEST(SealedGroupMessage, EveryMemberRoundTrips) {
  SealedGroupMessage m;
  m.sender = "s";
  m.body = "b";
  m.attachment = ref();
  m.uid = "u";
  m.forwarded = true;
  m.reply_to = "r";
  m.deleted = true;
  m.sondaggio = Sondaggio{"q", {"a", "b"}, true};
  m.archive_recipients = {"x"};
  m.edited = true;
  m.speciale = MessageBody{MessageBody::Reaction{"t", "+"}};
  m.a_vista = AVista{2, 0, false, true, true};
  m.a_vista_rif = ref();
  m.a_vista_aperte = {"o1", "o2"};
  m.a_tempo = ATempo{5, GenereATempo::File, true};
  m.perche_non_partito = "nessuna rete";
  const auto text = json::to_json(m);
  // Only the end is compared as text, which fixes perche_non_partito as the last member, after
  // a_tempo; the equality below covers the other values.
  EXPECT_TRUE(text.ends_with(R"("a_tempo":{"scade_alle_ms":5,"genere":"file","scaduto":true},"perche_non_partito":"nessuna rete"})"))
      << text;
  auto back = json::from_json<SealedGroupMessage>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, m);
}

// The view picks out four members and skips the others without judging their types, so a row whose
// body is 7 still reads. Those four are read in full: an unknown kind in speciale, a repeated
// attachment or an a_vista_rif holding only an id makes the read fail.
TEST(SealedMessageAttachments, ReadsOnlyWhatHoldsAttachments) {
  const std::string body = R"({"kind":"attachment","text":"","attachment":)" + std::string(kRef) + "}";
  struct View {
    std::string input;
    bool ok;
    bool attachment;
    bool speciale;
    bool anteprima;
    bool a_vista_rif = false;
  };
  // Rows from plain and from group_plain share one expectation because the view needs neither peer
  // nor sender, which lets one type serve both kinds of row.
  const std::vector<View> views = {
      {R"({"attachment":null})", true, false, false, false},
      {R"({"body":7,"uid":[],"peer":{},"sistema":"x"})", true, false, false, false},
      {plain(kPeer, "hi", "u"), true, false, false, false},
      {std::string(R"({"attachment":)") + std::string(kRef) + R"(,"speciale":)" + body +
           R"(,"anteprima":{"url":"u","titolo":"t","immagine":)" + std::string(kRef) + "}}",
       true, true, true, true},
      {group_plain("s", "x"), true, false, false, false},
      {R"({"speciale":{"kind":"nuovo"}})", false, false, false, false},
      {R"({"attachment":null,"attachment":null})", false, false, false, false},
      {std::string(R"({"a_vista":{"visioni":1,"rimaste":1,"video":false,"mia":false,"aperta":false},"a_vista_rif":)") +
           std::string(kRef) + "}",
       true, false, false, false, true},
      {R"({"a_vista_rif":null})", true, false, false, false, false},
      {R"({"a_vista_rif":{"id":"x"}})", false, false, false, false},
  };
  for (const auto& v : views) {
    auto got = json::from_json<SealedMessageAttachments>(v.input);
    ASSERT_EQ(got.has_value(), v.ok) << v.input;
    if (!got) continue;
    EXPECT_EQ(got->attachment.has_value(), v.attachment) << v.input;
    EXPECT_EQ(got->speciale.has_value(), v.speciale) << v.input;
    EXPECT_EQ(got->anteprima.has_value(), v.anteprima) << v.input;
    EXPECT_EQ(got->a_vista_rif.has_value(), v.a_vista_rif) << v.input;
  }
}

}  // namespace
