// Message bodies and attachment references against their exact texts: what each input
// reads as (shown by what it writes back) or the exact error it fails with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace json = qv::protocol::json;
using qv::protocol::AttachmentRef;
using qv::protocol::MessageBody;

namespace {

// "@A" in a case stands for this reference, "@D" for its digest.
constexpr std::string_view kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// The members stand in the order the writer gives them, because the same text serves as input and
// as expected output. The digest is itself a placeholder, so this text is complete only after
// expand has run over it.
constexpr std::string_view kRef =
    R"({"id":"a","key":"k","plaintext_digest":"@D","size":1,"mime":"m","filename":"f"})";

// Turns a case's shorthand into the full JSON text. Inputs and expected outcomes both go through
// it, so a case can write "@A" on either side and the two still match. A case cannot hold a
// literal "@A" or "@D", as both are replaced wherever they stand, even inside a JSON string.
std::string expand(std::string_view text) {
  std::string out(text);
  // References go first because kRef brings in a new "@D"; with the loops swapped, that one would
  // stay in the text. Each search starts again from the front, so the loop ends only because kRef
  // holds no "@A" of its own.
  for (std::size_t at; (at = out.find("@A")) != std::string::npos;) out.replace(at, 2, kRef);
  // Catches both the digests written directly in a case and those that came with a reference. The
  // digest has no "@", so each round leaves one placeholder fewer.
  for (std::size_t at; (at = out.find("@D")) != std::string::npos;) out.replace(at, 2, kDigest);
  return out;
}

// The order is part of the expected error text, and it is also the numbering used where a body
// names its kind by index: `text` is 0, `edit` is 3, `typing` is 32 and `sync` is 33, which makes
// 34 names. The same list is spelled out again in a `da_un_agente` case further down, so a new
// kind has to be added in both places.
constexpr std::string_view kAllKinds =
    "`text`, `attachment`, `reaction`, `edit`, `posizione`, `contatto`, `stato_conversazione`, "
    "`chiave_accesso`, `sticker`, `cronologia`, `richiesta_gruppo`, `richiesta_rientro`, "
    "`questo_dispositivo`, `chiamata`, `inoltrato`, `da_un_agente`, `elimina`, `timer`, "
    "`niente_schermate`, `schermata_fatta`, `ritirato`, `non_si_apre`, `pausa`, `visione`, `sfondo`, "
    "`foto_da_rinnovare`, `file_diretto`, `storia`, `storia_ritirata`, `storia_vista`, `storie_propie`, "
    "`receipt`, `typing`, `sync`";

// One row of a table. Both members are views, so they must point at text that outlives the check;
// the tables here use string literals and constants.
struct CaseMessageBody {
  // JSON text before expansion, with placeholders still in it.
  std::string_view input;
  // What the body writes back, or the error text.
  std::string_view outcome;
};

// Read as an envelope's payload is: from a parsed value.
std::string outcome_from_value(std::string_view input) {
  // Expansion comes before parsing, since a bare "@A" outside a string is not JSON.
  auto value = json::parse_value(expand(input), json::ValueForm::Parsed);
  // The prefix keeps a JSON syntax error apart from an error of the body reader, so a mistyped
  // case cannot pass by matching a reader's message.
  if (!value) return "unparsable: " + value.error().text();
  auto body = qv::protocol::read_message_body_from_value(*value);
  if (!body) return body.error().text();
  // Writing the body back shows what the reader kept: skipped members vanish, omitted defaults
  // become visible, and members come out in the writer's order whatever order the input had.
  return qv::protocol::message_body_to_json(*body);
}

// Read as a nested body is: from a buffered value.
std::string outcome_from_buffered(std::string_view input) {
  // The form matters for the result: `{"kind":0,"text":"x"}` reads as a text body from a buffered
  // value, while the same input from a parsed value fails with "expected variant identifier".
  auto value = json::parse_value(expand(input), json::ValueForm::Buffered);
  if (!value) return "unparsable: " + value.error().text();
  // The reader has to match the form the value was parsed into two lines above; the other helper
  // pairs Parsed with read_message_body_from_value in the same way.
  auto body = qv::protocol::read_message_body_from_buffered(*value);
  if (!body) return body.error().text();
  return qv::protocol::message_body_to_json(*body);
}

// Read as the store reads it: from text.
std::string outcome_from_text(std::string_view input) {
  // Parsing and reading are one step here, so syntax errors come back without the "unparsable: "
  // prefix, and some errors carry a line and column that the two value readers do not give.
  auto body = qv::protocol::message_body_from_json(expand(input));
  if (!body) return body.error().text();
  return qv::protocol::message_body_to_json(*body);
}

// Runs one table through one of the three outcome functions. The reader is a plain function
// pointer, so the same kind of table can be pointed at any of them, and the choice of reader is
// part of what a case states.
void check(const std::vector<CaseMessageBody>& cases, std::string (*read)(std::string_view)) {
  for (const auto& c : cases) {
    // Prints the input as written in the table, with its placeholders, which makes the failing row
    // easy to find by search.
    SCOPED_TRACE(c.input);
    // EXPECT lets the remaining rows run after a mismatch. The outcome is expanded even when it is
    // an error text, which changes nothing unless it holds a placeholder.
    EXPECT_EQ(read(c.input), expand(c.outcome));
  }
}

// Covers how the `kind` tag is found and matched, and the two shapes a body may take: an object
// with named members, or an array whose first element is the tag and whose remaining elements are
// the members by position.
TEST(MessageBody, TagAndShape) {
  // The first `{}` is filled later with the rejected tag. That works because kAllKinds contains no
  // braces; a brace in the list would be taken as part of the format.
  const std::string unknown = std::string("unknown variant `{}`, expected one of ") + std::string(kAllKinds);
  // Tags match exactly: another letter case, an empty tag and a near word are all unknown, and
  // each is quoted back in the message as it was given.
  for (std::string_view tag : {"Text", "TEXT", "", "testo"}) {
    // Doubled braces stand for single ones in a format string, so the first input is
    // `{"kind":"Text","text":"x"}`. The expected text is built at run time and needs fmt::runtime,
    // since fmt otherwise wants a format it can check while compiling.
    EXPECT_EQ(outcome_from_value(fmt::format(R"({{"kind":"{}","text":"x"}})", tag)), fmt::format(fmt::runtime(unknown), tag));
  }
  // The tag may stand after other members, and unknown members such as `Text` are skipped. Lengths
  // in array errors leave out the tag: `["text"]` has length 0, and the eight-element array has
  // length 7. Too few elements name the variant, too many give the shorter "elements in sequence"
  // message. A kind without members ignores extras in an object but refuses them in an array. A
  // null `reply_to` and an empty `menzioni` are read, then left out when written.
  check(
      {
          {R"({"kind":"text","text":""})", R"({"kind":"text","text":""})"},
          {R"({"text":"ciao","kind":"text"})", R"({"kind":"text","text":"ciao"})"},
          {R"({"kind":"text","text":"ciao","reply_to":null,"menzioni":[]})", R"({"kind":"text","text":"ciao"})"},
          {R"({"kind":"text","text":"a","Text":"b"})", R"({"kind":"text","text":"a"})"},
          {"{}", "missing field `kind`"},
          {"[]", "missing field `kind`"},
          {R"(["text","hi"])", R"({"kind":"text","text":"hi"})"},
          {R"(["text"])", "invalid length 0, expected struct variant MessageBody::Text with 5 elements"},
          {R"(["text","a",null,null,[],null,1,2])", "invalid length 7, expected 5 elements in sequence"},
          {"null", "invalid type: null, expected internally tagged enum MessageBody"},
          {R"("text")", R"(invalid type: string "text", expected internally tagged enum MessageBody)"},
          {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
          {R"({"kind":0,"text":"x"})", "invalid type: integer `0`, expected variant identifier"},
          {R"({"kind":null})", "invalid type: null, expected variant identifier"},
          {R"({"kind":"schermata_fatta","x":1})", R"({"kind":"schermata_fatta"})"},
          {R"(["schermata_fatta"])", R"({"kind":"schermata_fatta"})"},
          {R"(["schermata_fatta",1])", "invalid length 1, expected 0 elements in sequence"},
      },
      outcome_from_value);
  // These rows depend on reading from text. A repeated tag is reported with its position, here
  // column 21, the closing quote of the second `"kind"`, while a repeated member is reported
  // without one. Blanks after the body are accepted, but the `x` at column 28 is not. The wrong
  // tag type carries a column too, 9 being where the digit 3 stands.
  check(
      {
          {R"({"kind":"text","kind":"text","text":"x"})", "duplicate field `kind` at line 1 column 21"},
          {R"({"kind":"text","text":"a","text":"b"})", "duplicate field `text`"},
          {R"({"kind":"text","text":"a"}  )", R"({"kind":"text","text":"a"})"},
          {R"({"kind":"text","text":"a"} x)", "trailing characters at line 1 column 28"},
          {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
      },
      outcome_from_text);
  // A nested body may name its kind by index.
  check(
      {
          {R"({"kind":0,"text":"x"})", R"({"kind":"text","text":"x"})"},
          {R"({"kind":3,"target":"m","text":"t"})", R"({"kind":"edit","target":"m","text":"t"})"},
          {R"({"kind":34})", "invalid value: integer `34`, expected variant index 0 <= i < 34"},
      },
      outcome_from_buffered);
}

// Covers the kinds a person writes or shares in a conversation, with the optional parts that may
// hang on a text: mentions and a link preview.
TEST(MessageBody, ConversationContent) {
  // Missing members are reported in declared order, so an empty attachment body complains of
  // `text` before `attachment`. Null is a wrong type for a required member or a list, and also for
  // `etichetta` and `descrizione`, which may be absent or empty and are then not written.
  // `accuratezza_m` does take null, and its 0 is kept and written. Coordinates must be integers
  // from -2147483648 to 2147483647; `45.0` is refused although it is a whole number. A mention may
  // be an object or an array of exactly three elements.
  check(
      {
          {R"({"kind":"attachment"})", "missing field `text`"},
          {R"({"kind":"attachment","text":""})", "missing field `attachment`"},
          {R"({"kind":"attachment","text":"","attachment":null})", "invalid type: null, expected struct AttachmentRef"},
          {R"({"kind":"attachment","text":"","attachment":@A})", R"({"kind":"attachment","text":"","attachment":@A})"},
          {R"({"kind":"reaction","target":"m1"})", "missing field `emoji`"},
          {R"({"kind":"text","text":"x","menzioni":null})", "invalid type: null, expected a sequence"},
          {R"({"kind":"text","text":"x","menzioni":[[1,2,"a"],{"indirizzo":"b","fine":4,"inizio":3,"y":0}]})",
           R"({"kind":"text","text":"x","menzioni":[{"inizio":1,"fine":2,"indirizzo":"a"},{"inizio":3,"fine":4,"indirizzo":"b"}]})"},
          {R"({"kind":"text","text":"x","menzioni":[{"inizio":1,"fine":2}]})", "missing field `indirizzo`"},
          {R"({"kind":"text","text":"x","menzioni":[[1,2]]})", "invalid length 2, expected struct Menzione with 3 elements"},
          {R"({"kind":"text","text":"x","menzioni":[[1,2,"a",4]]})", "invalid length 4, expected 3 elements in sequence"},
          {R"({"kind":"text","text":"x","menzioni":["a"]})", R"(invalid type: string "a", expected struct Menzione)"},
          {R"({"kind":"text","text":"x","menzioni":[[-1,2,"a"]]})", "invalid value: integer `-1`, expected u32"},
          {R"({"kind":"text","text":"x","anteprima":{"url":"u","titolo":"t","descrizione":""}})",
           R"({"kind":"text","text":"x","anteprima":{"url":"u","titolo":"t"}})"},
          {R"({"kind":"text","text":"x","anteprima":{"url":"u","titolo":"t","descrizione":"d","immagine":@A}})",
           R"({"kind":"text","text":"x","anteprima":{"url":"u","titolo":"t","descrizione":"d","immagine":@A}})"},
          {R"({"kind":"text","text":"x","anteprima":{"url":"u"}})", "missing field `titolo`"},
          {R"({"kind":"text","text":"x","anteprima":{"url":"u","titolo":"t","descrizione":null}})",
           "invalid type: null, expected a string"},
          {R"({"kind":"posizione","lat":-5,"lon":7})", R"({"kind":"posizione","lat":-5,"lon":7})"},
          {R"({"kind":"posizione","lat":45.5,"lon":7})", "invalid type: floating point `45.5`, expected i32"},
          {R"({"kind":"posizione","lat":45.0,"lon":7})", "invalid type: floating point `45`, expected i32"},
          {R"({"kind":"posizione","lat":2147483648,"lon":7})", "invalid value: integer `2147483648`, expected i32"},
          {R"({"kind":"posizione","lat":1,"lon":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
          {R"({"kind":"posizione","lat":-2147483648,"lon":2147483647})",
           R"({"kind":"posizione","lat":-2147483648,"lon":2147483647})"},
          {R"({"kind":"posizione","lat":1,"lon":2,"accuratezza_m":null,"etichetta":""})",
           R"({"kind":"posizione","lat":1,"lon":2})"},
          {R"({"kind":"posizione","lat":1,"lon":2,"accuratezza_m":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"kind":"posizione","lat":1,"lon":2,"etichetta":null})", "invalid type: null, expected a string"},
          {R"({"kind":"posizione","lat":1,"lon":2,"accuratezza_m":0,"etichetta":"qui"})",
           R"({"kind":"posizione","lat":1,"lon":2,"accuratezza_m":0,"etichetta":"qui"})"},
          {R"(["posizione",1])", "invalid length 1, expected struct variant MessageBody::Posizione with 4 elements"},
          {R"(["contatto","l","n"])", R"({"kind":"contatto","link":"l","nome":"n"})"},
      },
      outcome_from_value);
}

// Pins both sides of the limit: a list of 64 mentions is read, and one more makes the whole body
// fail instead of being cut short.
TEST(MessageBody, MentionLimit) {
  // The last accepted count and the first refused one; an off-by-one in the reader's comparison
  // would flip one of the two.
  for (std::size_t count : {64, 65}) {
    std::string list;
    // The comma goes before each entry but the first, since JSON allows none at the end of a list.
    // Entries use the short array form, start 0, end 1, address "a".
    for (std::size_t i = 0; i < count; ++i) list += std::string(i ? "," : "") + R"([0,1,"a"])";
    auto got = outcome_from_value(R"({"kind":"text","text":"x","menzioni":[)" + list + "]}");
    if (count == 64) {
      // The beginning of the text is enough to tell success from failure, because no error text
      // starts like a written body. It also shows that the short array entries are written back as
      // objects.
      EXPECT_TRUE(got.starts_with(R"({"kind":"text","text":"x","menzioni":[{"inizio":0)")) << got;
    } else {
      // The message states the count found and then the limit, with no quoting and no position.
      EXPECT_EQ(got, "65 menzioni, massimo 64");
    }
  }
}

// Separates two sorts of bad call summary. One that has the right shape but breaks a rule on its
// values is dropped, and the text around it is still read. One with the wrong shape, such as an
// unknown `come`, a missing member or a wrong type, fails the whole body.
TEST(MessageBody, CallSummaryIsKeptOnlyWhenValid) {
  // One character over the accepted length of a call id, while id128 below sits exactly on it. The
  // letters are ASCII, so counting bytes or characters gives the same number.
  const std::string id129(129, 'c');
  const std::string id128(128, 'c');
  // Places a summary inside an otherwise fixed text body. In the format the single `{}` is the
  // slot and the doubled braces are literal, so the last two close the body. It builds the inputs
  // and also the expected texts of the summaries that are kept.
  auto body = [](std::string_view chiamata) {
    return fmt::format(R"({{"kind":"text","text":"x","chiamata":{}}})", chiamata);
  };
  // What remains when the summary is dropped: no `chiamata` member at all, not even a null one.
  const std::string plain = R"({"kind":"text","text":"x"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"call_id":"","come":"senza_risposta","video":false,"chiamava_chi_scrive":true})", plain},
      {R"({"call_id":")" + id129 + R"(","come":"senza_risposta","chiamava_chi_scrive":true})", plain},
      {R"({"call_id":"a\tb","come":"senza_risposta","chiamava_chi_scrive":true})", plain},
      {R"({"call_id":"a\u0085b","come":"senza_risposta","chiamava_chi_scrive":true})", plain},
      {R"({"call_id":"c","come":"parlata","chiamava_chi_scrive":true})", plain},
      {R"({"call_id":"c","come":"non_riuscita","durata_s":604801,"chiamava_chi_scrive":true})", plain},
      {R"({"call_id":"c","come":"parlata","durata_s":604800,"video":true,"chiamava_chi_scrive":false})",
       body(R"({"call_id":"c","come":"parlata","durata_s":604800,"video":true,"chiamava_chi_scrive":false})")},
      {R"({"chiamava_chi_scrive":true,"come":"senza_risposta","call_id":")" + id128 + R"("})",
       body(R"({"call_id":")" + id128 + R"(","come":"senza_risposta","video":false,"chiamava_chi_scrive":true})")},
      {"null", plain},
      {R"({"call_id":"c","come":"persa","chiamava_chi_scrive":true})",
       "unknown variant `persa`, expected one of `senza_risposta`, `parlata`, `non_riuscita`"},
      {R"({"call_id":"c","come":"parlata","durata_s":5})", "missing field `chiamava_chi_scrive`"},
      {R"({"call_id":5,"come":"parlata","chiamava_chi_scrive":true})",
       "invalid type: integer `5`, expected a string"},
  };
  // The rows own their strings, since some are put together at run time from the long ids; that is
  // why they do not use CaseMessageBody, which holds views.
  for (const auto& [chiamata, outcome] : cases) {
    SCOPED_TRACE(chiamata);
    // The input is wrapped here, but the outcome is compared as it stands, because it is already
    // either a full body or an error text.
    EXPECT_EQ(outcome_from_value(body(chiamata)), outcome);
  }
}

// Covers settings shared for a conversation, access keys, device notices, call steps and wrapped
// bodies. In the conversation state `muted_until_ms` and `pausa_fino_ms` have three cases to keep
// apart: absent is not written, null is written as null, and a number is written as that number, 0
// included. `blocked` and `accettata` have two, as null there reads like absent. `deciso_at_ms`
// falls back to 0 and is written even then, but refuses null.
TEST(MessageBody, ConversationStateKeysDevicesCalls) {
  // For a short array the length reported is the position of the first required member not
  // reached: with `"p",true` it is 3, since `muted_until_ms` at 2 may be missing and `archived` at
  // 3 may not. Keys of `chiave_accesso` are hex for 32 bytes: capitals are accepted and written in
  // lower case, 62 or 66 digits give the length error, 63 the odd-digits error, and `0g` fails on
  // its character before its length. The `chiave` of `cronologia` is plain text. A `passo` may be
  // a string or a map with one key whose value is null or `{}`.
  check(
      {
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"deciso_at_ms":0})"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":true,"archived":false,"muted_until_ms":null,"pausa_fino_ms":0})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":true,"muted_until_ms":null,"archived":false,"pausa_fino_ms":0,"deciso_at_ms":0})"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":true,"archived":true,"muted_until_ms":5,"pausa_fino_ms":null})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":true,"muted_until_ms":5,"archived":true,"pausa_fino_ms":null,"deciso_at_ms":0})"},
          {R"({"kind":"stato_conversazione","peer":"p"})", "missing field `pinned`"},
          {R"({"kind":"stato_conversazione"})", "missing field `peer`"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":null,"archived":false})",
           "invalid type: null, expected a boolean"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"blocked":null,"accettata":null})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"deciso_at_ms":0})"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"deciso_at_ms":null})",
           "invalid type: null, expected u64"},
          {R"(["stato_conversazione","p"])",
           "invalid length 1, expected struct variant MessageBody::StatoConversazione with 14 elements"},
          {R"(["stato_conversazione","p",true])",
           "invalid length 3, expected struct variant MessageBody::StatoConversazione with 14 elements"},
          {R"(["stato_conversazione","p",true,null,false])",
           R"({"kind":"stato_conversazione","peer":"p","pinned":true,"muted_until_ms":null,"archived":false,"deciso_at_ms":0})"},
          {R"(["stato_conversazione","p",true,null,false,null,null,null,null,0,null,null,null,null,null,1])",
           "invalid length 15, expected 14 elements in sequence"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"svuotata":{},"gruppo":"g","recisione":{"dal_ms":5,"tolta":false},"niente_schermate_suo":false})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"deciso_at_ms":0,"svuotata":{"uid":[],"fino_ms":0},"gruppo":"g","recisione":{"dal_ms":5},"niente_schermate_suo":false})"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"svuotata":{"uid":["a"],"prima_di_ms":3,"fino_ms":4},"recisione":{"dal_ms":1,"distrutta":true,"tolta":true}})",
           R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"deciso_at_ms":0,"svuotata":{"uid":["a"],"prima_di_ms":3,"fino_ms":4},"recisione":{"dal_ms":1,"tolta":true,"distrutta":true}})"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"recisione":{}})",
           "missing field `dal_ms`"},
          {R"({"kind":"stato_conversazione","peer":"p","pinned":false,"archived":false,"svuotata":{"uid":null}})",
           "invalid type: null, expected a sequence"},
          {R"({"kind":"chiave_accesso","chiave":"@D","epoca":1})", R"({"kind":"chiave_accesso","chiave":"@D","epoca":1})"},
          {R"({"kind":"chiave_accesso","chiave":"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF","epoca":1})",
           R"({"kind":"chiave_accesso","chiave":"@D","epoca":1})"},
          {R"({"kind":"chiave_accesso","chiave":"00112233445566778899aabbccddeeff00112233445566778899aabbccddee","epoca":1})",
           "lunghezza errata"},
          {R"({"kind":"chiave_accesso","chiave":"@D00","epoca":1})", "lunghezza errata"},
          {R"({"kind":"chiave_accesso","chiave":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeef","epoca":1})",
           "Odd number of digits"},
          {R"({"kind":"chiave_accesso","chiave":"0g","epoca":1})", "Invalid character 'g' at position 1"},
          {R"({"kind":"chiave_accesso","chiave":"@D","epoca":-1})", "invalid value: integer `-1`, expected u64"},
          {R"({"kind":"chiave_accesso","chiave":"@D","epoca":1.5})", "invalid type: floating point `1.5`, expected u64"},
          {R"({"kind":"sticker","attachment":@A})", R"({"kind":"sticker","attachment":@A})"},
          {R"({"kind":"sticker","attachment":@A,"emoji":null})", R"({"kind":"sticker","attachment":@A})"},
          {R"({"kind":"sticker","emoji":"x"})", "missing field `attachment`"},
          {R"({"kind":"cronologia","attachment":@A,"chiave":"not hex"})",
           R"({"kind":"cronologia","attachment":@A,"chiave":"not hex"})"},
          {R"({"kind":"richiesta_gruppo","gettone":"t","group_id":"g"})",
           R"({"kind":"richiesta_gruppo","group_id":"g","gettone":"t"})"},
          {R"({"kind":"richiesta_rientro","richiesta":"{\"a\":1}"})", R"({"kind":"richiesta_rientro","richiesta":"{\"a\":1}"})"},
          {R"({"kind":"questo_dispositivo","tipo":"Telefono","modello":"m","capacita":null})",
           R"({"kind":"questo_dispositivo","tipo":"Telefono","modello":"m"})"},
          {R"({"kind":"questo_dispositivo","tipo":"t","modello":"m","capacita":18446744073709551615})",
           R"({"kind":"questo_dispositivo","tipo":"t","modello":"m","capacita":18446744073709551615})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":"candidato"})", R"({"kind":"chiamata","call_id":"c1","passo":"candidato"})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":"candidato","dati":""})", R"({"kind":"chiamata","call_id":"c1","passo":"candidato"})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":"proposta","dati":null})", "invalid type: null, expected a string"},
          {R"({"kind":"chiamata","call_id":"c1","passo":"PROPOSTA"})",
           "unknown variant `PROPOSTA`, expected one of `proposta`, `risposta`, `candidato`, `rifiuto`, `chiusura`, `accettata`, `schermo`"},
          {R"({"kind":"chiamata","call_id":"c1","passo":"carica"})",
           "unknown variant `carica`, expected one of `proposta`, `risposta`, `candidato`, `rifiuto`, `chiusura`, `accettata`, `schermo`"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{"schermo":null}})", R"({"kind":"chiamata","call_id":"c1","passo":"schermo"})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{"schermo":{}}})", R"({"kind":"chiamata","call_id":"c1","passo":"schermo"})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{"rifiuto":null},"dati":"d"})",
           R"({"kind":"chiamata","call_id":"c1","passo":"rifiuto","dati":"d"})"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{"schermo":1}})", "invalid type: integer `1`, expected unit"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{}})", "invalid value: map, expected map with a single key"},
          {R"({"kind":"chiamata","call_id":"c1","passo":{"rifiuto":null,"schermo":null}})",
           "invalid value: map, expected map with a single key"},
          {R"({"kind":"chiamata","call_id":"c1","passo":6})", "invalid type: integer `6`, expected string or map"},
          {R"(["chiamata","c1","proposta"])", R"({"kind":"chiamata","call_id":"c1","passo":"proposta"})"},
          {R"(["chiamata","c1"])", "invalid length 1, expected struct variant MessageBody::Chiamata with 3 elements"},
          {R"({"kind":"timer","seconds":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"kind":"timer","seconds":0,"nota":"x"})", R"({"kind":"timer","seconds":0})"},
          {R"(["timer",1,2])", "invalid length 2, expected 1 element in sequence"},
          {R"(["timer"])", "invalid length 0, expected struct variant MessageBody::Timer with 1 element"},
          {R"({"kind":"niente_schermate","attivo":"true"})", R"(invalid type: string "true", expected a boolean)"},
          {R"({"kind":"elimina","target":"m"})", R"({"kind":"elimina","target":"m"})"},
          {R"({"kind":"inoltrato","inner":{"kind":"da_un_agente","inner":{"text":"x","kind":"text"}}})",
           R"({"kind":"inoltrato","inner":{"kind":"da_un_agente","inner":{"kind":"text","text":"x"}}})"},
          {R"({"kind":"inoltrato","inner":null})", "invalid type: null, expected internally tagged enum MessageBody"},
          {R"({"kind":"inoltrato"})", "missing field `inner`"},
          {R"({"kind":"inoltrato","inner":{"kind":"inoltrato"}})", "missing field `inner`"},
          {R"({"kind":"da_un_agente","inner":{"kind":"testo"}})",
           std::string_view("unknown variant `testo`, expected one of `text`, `attachment`, `reaction`, `edit`, `posizione`, `contatto`, `stato_conversazione`, `chiave_accesso`, `sticker`, `cronologia`, `richiesta_gruppo`, `richiesta_rientro`, `questo_dispositivo`, `chiamata`, `inoltrato`, `da_un_agente`, `elimina`, `timer`, `niente_schermate`, `schermata_fatta`, `ritirato`, `non_si_apre`, `pausa`, `visione`, `sfondo`, `foto_da_rinnovare`, `file_diretto`, `storia`, `storia_ritirata`, `storia_vista`, `storie_propie`, `receipt`, `typing`, `sync`")},
      },
      outcome_from_value);
}

// Covers withdrawal and pause notices, viewings, backgrounds, direct files, stories, receipts,
// typing and sync. `passo` has its own list of steps in each kind that uses it: `carica` is valid
// in `file_diretto` and unknown in `chiamata`, and `candidato` is the reverse. An unknown `tipo`
// of a story is no error, though: `audio` and the empty string both read as `sconosciuto`, while a
// number is still refused.
TEST(MessageBody, NoticesStoriesReceiptsSync) {
  // Defaults differ by shape: `{"kind":"pausa"}` is complete, but `["pausa"]` fails at length 0
  // and needs at least its first element, whereas `["storie_propie"]` is accepted with an empty
  // list. The tag inside `sfondo` and the one inside `inner` may be indexes even though the outer
  // body comes from a parsed value: 1 is `foto`, 2 is out of range, and 32 under `inner` is
  // `typing`. An empty story entry is filled with defaults, `allegato` being written as null.
  // `rimaste` and the bytes of `blob` end at 255, and each pair in `viste` needs exactly two
  // elements.
  check(
      {
          {R"({"kind":"ritirato","blob":"b"})", R"({"kind":"ritirato","blob":"b"})"},
          {R"({"kind":"non_si_apre","quando_ms":7})", R"({"kind":"non_si_apre","quando_ms":7})"},
          {R"({"kind":"pausa"})", R"({"kind":"pausa","fino_ms":null,"deciso_at_ms":0})"},
          {R"({"kind":"pausa","fino_ms":9,"deciso_at_ms":3})", R"({"kind":"pausa","fino_ms":9,"deciso_at_ms":3})"},
          {R"({"kind":"pausa","deciso_at_ms":null})", "invalid type: null, expected u64"},
          {R"(["pausa"])", "invalid length 0, expected struct variant MessageBody::Pausa with 2 elements"},
          {R"(["pausa",null])", R"({"kind":"pausa","fino_ms":null,"deciso_at_ms":0})"},
          {R"({"kind":"visione","uid":"m1","rimaste":0})", R"({"kind":"visione","uid":"m1","rimaste":0})"},
          {R"({"kind":"visione","uid":"m1","rimaste":256})", "invalid value: integer `256`, expected u8"},
          {R"({"kind":"visione","uid":"m1","rimaste":255,"da":null,"gruppo":"g","aperte":["x","y"]})",
           R"({"kind":"visione","uid":"m1","gruppo":"g","rimaste":255,"aperte":["x","y"]})"},
          {R"({"kind":"visione","uid":"m1","rimaste":1,"aperte":null})", "invalid type: null, expected a sequence"},
          {R"({"kind":"visione","uid":"m1","rimaste":1,"aperte":[1]})", "invalid type: integer `1`, expected a string"},
          {R"(["visione","u1"])", "invalid length 3, expected struct variant MessageBody::Visione with 5 elements"},
          {R"(["visione","u1",null,null,2])", R"({"kind":"visione","uid":"u1","rimaste":2})"},
          {R"({"kind":"sfondo","versione":3})", R"({"kind":"sfondo","sfondo":null,"versione":3})"},
          {R"({"kind":"sfondo","sfondo":null})", "missing field `versione`"},
          {R"({"kind":"sfondo","sfondo":{"blob":[],"kind":"di_serie"},"versione":1})",
           R"({"kind":"sfondo","sfondo":{"kind":"di_serie","blob":[]},"versione":1})"},
          {R"({"kind":"sfondo","sfondo":{"kind":"foto","allegato":@A,"x":1},"versione":1})",
           R"({"kind":"sfondo","sfondo":{"kind":"foto","allegato":@A},"versione":1})"},
          {R"({"kind":"sfondo","sfondo":{"kind":1,"allegato":@A},"versione":1})",
           R"({"kind":"sfondo","sfondo":{"kind":"foto","allegato":@A},"versione":1})"},
          {R"({"kind":"sfondo","sfondo":{"kind":2},"versione":1})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
          {R"({"kind":"sfondo","sfondo":{"kind":"di_serie","blob":"x"},"versione":1})",
           R"(invalid type: string "x", expected a sequence)"},
          {R"({"kind":"sfondo","sfondo":{"kind":"di_serie","blob":[256]},"versione":1})",
           "invalid value: integer `256`, expected u8"},
          {R"({"kind":"sfondo","sfondo":{"kind":"tinta"},"versione":1})", "unknown variant `tinta`, expected `di_serie` or `foto`"},
          {R"({"kind":"sfondo","sfondo":{"blob":[]},"versione":1})", "missing field `kind`"},
          {R"({"kind":"sfondo","sfondo":{"kind":"di_serie"},"versione":1})", "missing field `blob`"},
          {R"({"kind":"sfondo","sfondo":{"kind":"foto","allegato":null},"versione":1})",
           "invalid type: null, expected struct AttachmentRef"},
          {R"({"kind":"sfondo","sfondo":["di_serie"],"versione":1})",
           "invalid length 0, expected struct variant SfondoComune::DiSerie with 1 element"},
          {R"({"kind":"sfondo","sfondo":["foto"],"versione":1})",
           "invalid length 0, expected struct variant SfondoComune::Foto with 1 element"},
          {R"({"kind":"sfondo","sfondo":5,"versione":1})", "invalid type: integer `5`, expected internally tagged enum SfondoComune"},
          {R"(["sfondo"])", "invalid length 0, expected struct variant MessageBody::Sfondo with 2 elements"},
          {R"({"kind":"foto_da_rinnovare","versione":2})", R"({"kind":"foto_da_rinnovare","versione":2})"},
          {R"({"kind":"file_diretto","sessione":"s","passo":"offerta","sdp":"v","impronta":"i"})",
           R"({"kind":"file_diretto","sessione":"s","passo":"offerta","sdp":"v","impronta":"i"})"},
          {R"({"kind":"file_diretto","sessione":"s","passo":{"carica":null},"allegato":"a","sdp":"v","impronta":"i"})",
           R"({"kind":"file_diretto","sessione":"s","passo":"carica","allegato":"a","sdp":"v","impronta":"i"})"},
          {R"({"kind":"file_diretto","sessione":"s","passo":"offerte","sdp":"v","impronta":"i"})",
           "unknown variant `offerte`, expected one of `offerta`, `risposta`, `carica`"},
          {R"({"kind":"file_diretto","sessione":"s","passo":"candidato","sdp":"v","impronta":"i"})",
           "unknown variant `candidato`, expected one of `offerta`, `risposta`, `carica`"},
          {R"({"kind":"file_diretto","sessione":"s","passo":"risposta","allegato":null,"sdp":"v","impronta":"i"})",
           "invalid type: null, expected a string"},
          {R"({"kind":"file_diretto","passo":"risposta"})", "missing field `sessione`"},
          {R"({"kind":"file_diretto","sessione":"s","passo":"risposta","impronta":"i"})", "missing field `sdp`"},
          {R"(["file_diretto","s","risposta"])", "invalid length 3, expected struct variant MessageBody::FileDiretto with 5 elements"},
          {R"({"kind":"storia","id":"s","allegato":@A,"tipo":"audio","pubblicata_alle_ms":1})",
           R"({"kind":"storia","id":"s","allegato":@A,"tipo":"sconosciuto","pubblicata_alle_ms":1,"niente_catture":false})"},
          {R"({"kind":"storia","id":"s","allegato":@A,"tipo":{"video":null},"testo":"t","pubblicata_alle_ms":1,"niente_catture":true})",
           R"({"kind":"storia","id":"s","allegato":@A,"tipo":"video","testo":"t","pubblicata_alle_ms":1,"niente_catture":true})"},
          {R"({"kind":"storia","id":"s","allegato":@A,"tipo":"","pubblicata_alle_ms":1})",
           R"({"kind":"storia","id":"s","allegato":@A,"tipo":"sconosciuto","pubblicata_alle_ms":1,"niente_catture":false})"},
          {R"({"kind":"storia","id":"s","allegato":@A,"tipo":3,"pubblicata_alle_ms":1})",
           "invalid type: integer `3`, expected string or map"},
          {R"({"kind":"storia","id":"s","allegato":@A,"tipo":"foto","pubblicata_alle_ms":1,"niente_catture":1})",
           "invalid type: integer `1`, expected a boolean"},
          {R"({"kind":"storia","id":"s","tipo":"foto","pubblicata_alle_ms":1})", "missing field `allegato`"},
          {R"(["storia","s",@A,"foto"])", "invalid length 4, expected struct variant MessageBody::Storia with 6 elements"},
          {R"(["storia","s",@A,"foto",null,5])",
           R"({"kind":"storia","id":"s","allegato":@A,"tipo":"foto","pubblicata_alle_ms":5,"niente_catture":false})"},
          {R"({"kind":"storia_ritirata","id":"s","scade_alle_ms":2})", R"({"kind":"storia_ritirata","id":"s","scade_alle_ms":2})"},
          {R"({"kind":"storia_vista","id":"s"})", "missing field `vista_alle_ms`"},
          {R"(["storie_propie"])", R"({"kind":"storie_propie","voci":[]})"},
          {R"({"kind":"storie_propie","voci":null})", "invalid type: null, expected a sequence"},
          {R"({"kind":"storie_propie","voci":[{}]})",
           R"({"kind":"storie_propie","voci":[{"id":"","allegato":null,"pubblico":[],"consegnate":[],"ritirata":false,"viste":[],"vista_da_me":false,"mia":false,"pubblicata_alle_ms":0,"scade_alle_ms":0,"niente_catture":false}]})"},
          {R"({"kind":"storie_propie","voci":[["i",@A,["p"],["c"],true,[["x",1]],true,true,"a","nuovo","t",1,2,true]]})",
           R"({"kind":"storie_propie","voci":[{"id":"i","allegato":@A,"pubblico":["p"],"consegnate":["c"],"ritirata":true,"viste":[["x",1]],"vista_da_me":true,"mia":true,"autore":"a","tipo":"sconosciuto","testo":"t","pubblicata_alle_ms":1,"scade_alle_ms":2,"niente_catture":true}]})"},
          {R"({"kind":"storie_propie","voci":[["i",null,[],[],false,[],false,false,null,null,null,0,0,false,1]]})",
           "invalid length 15, expected 14 elements in sequence"},
          {R"({"kind":"storie_propie","voci":[5]})", "invalid type: integer `5`, expected struct VoceStoriaPropria"},
          {R"({"kind":"storie_propie","voci":[{"ritirata":null}]})", "invalid type: null, expected a boolean"},
          {R"({"kind":"storie_propie","voci":[{"viste":[["x"]]}]})", "invalid length 1, expected a tuple of size 2"},
          {R"({"kind":"storie_propie","voci":[{"viste":[["x",1,2]]}]})", "invalid length 3, expected 2 elements in sequence"},
          {R"({"kind":"storie_propie","voci":[{"viste":["x"]}]})", R"(invalid type: string "x", expected a tuple of size 2)"},
          {R"({"kind":"storie_propie","voci":[{"viste":[[1,1]]}]})", "invalid type: integer `1`, expected a string"},
          {R"({"kind":"receipt","read":[]})", R"({"kind":"receipt","read":[]})"},
          {R"({"kind":"receipt"})", "missing field `read`"},
          {R"({"kind":"receipt","read":null})", "invalid type: null, expected a sequence"},
          {R"({"kind":"typing","active":1})", "invalid type: integer `1`, expected a boolean"},
          {R"(["typing",true,false])", "invalid length 2, expected 1 element in sequence"},
          {R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"typing","active":true}})",
           R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"typing","active":true}})"},
          {R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":32,"active":true},"outgoing":null,"at_ms":4})",
           R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"typing","active":true},"at_ms":4})"},
          {R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"sync","to":"a","to_username":"b","uid":"c","inner":{"kind":"schermata_fatta"}},"outgoing":false})",
           R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"sync","to":"a","to_username":"b","uid":"c","inner":{"kind":"schermata_fatta"}},"outgoing":false})"},
          {R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"typing","active":true},"outgoing":"si"})",
           R"(invalid type: string "si", expected a boolean)"},
          {R"({"kind":"sync","uid":"m"})", "missing field `to`"},
          {R"({"kind":"sync","to":"t","to_username":"u","uid":"m"})", "missing field `inner`"},
          {R"(["sync","t","u","m"])", "invalid length 3, expected struct variant MessageBody::Sync with 6 elements"},
          {R"(["sync","t","u","m",{"kind":"typing","active":false}])",
           R"({"kind":"sync","to":"t","to_username":"u","uid":"m","inner":{"kind":"typing","active":false}})"},
      },
      outcome_from_value);
}

// A body nested once per level: the text reader's 127 levels hold the whole document.
TEST(MessageBody, NestingIsBoundOnlyByTheTextReader) {
  // Builds a text body inside the given number of `inoltrato` wrappers, with one closing brace per
  // wrapper. The members stand in the writer's order and without blanks, so the result can serve
  // as input and as expected output.
  auto nested = [](int wrappers) {
    std::string text;
    for (int i = 0; i < wrappers; ++i) text += R"({"kind":"inoltrato","inner":)";
    text += R"({"kind":"text","text":"x"})";
    // The cast is there because the string constructor takes an unsigned count while the loop
    // counter is an int; a negative count would become a huge length.
    text += std::string(static_cast<std::size_t>(wrappers), '}');
    return text;
  };
  // The innermost text body is a level too, so 126 wrappers make 127 levels, the deepest document
  // the reader takes. Reading and writing both go through all of them.
  EXPECT_EQ(outcome_from_text(nested(126)), nested(126));
  // One wrapper more makes 128 levels. Just the start of the message is compared, so whatever
  // follows it is left open here, and the full text is printed if the check fails.
  EXPECT_TRUE(outcome_from_text(nested(127)).starts_with("recursion limit exceeded")) << outcome_from_text(nested(127));
}

// Goes through a held json::Value in place of text, in both forms, and then checks the names that
// message_body_kind gives. The body is a sync around a receipt, so a nested body and a list of
// strings take the trip as well.
TEST(MessageBody, WritesIntoAndReadsFromHeldValues) {
  MessageBody body{MessageBody::Sync{"t", "u", "m", MessageBody{MessageBody::Receipt{{"a", "b"}}}, 9, true}};
  // The same form is used for writing and for reading back, because the readers treat the two
  // forms differently, as the index tags in TagAndShape show.
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    const json::Value held = json::to_value(body, form);
    auto back = json::from_value<MessageBody>(held, form);
    // Stops the test before `*back` is used, as there is no body to look at when the read failed.
    ASSERT_TRUE(back) << back.error().text();
    // The body read back has a nested body of its own, so this holds only if equality compares the
    // contents of `inner` and not where it is stored.
    EXPECT_TRUE(*back == body);
  }
  // The wrapper answers with its own kind; a receipt inside does not show through.
  EXPECT_EQ(qv::protocol::message_body_kind(body), "sync");
  // The dereference reaches the nested body, which can be asked for its kind like any other.
  // std::get would throw if the body held another kind.
  EXPECT_EQ(qv::protocol::message_body_kind(*std::get<MessageBody::Sync>(body.value).inner), "receipt");
}

// A MessageBody reaches its nested body through a pointer-like `inner`, so a plain member copy
// could leave two bodies sharing one. The copy has to duplicate what `inner` leads to, at the cost
// of copying the whole nest.
TEST(MessageBody, NestedBodiesAreCopiedNotShared) {
  // The empty braces fill the four members of Text that follow the text; they are left out when it
  // is written, which keeps the expected JSON short.
  MessageBody original{MessageBody::Inoltrato{MessageBody{MessageBody::Text{"a", {}, {}, {}, {}}}}};
  MessageBody copy = original;
  // Changes the copy through its `inner`. If the nested body were shared, the original would now
  // read "b" and the next check would fail.
  std::get<MessageBody::Text>(std::get<MessageBody::Inoltrato>(copy.value).inner->value).text = "b";
  EXPECT_EQ(qv::protocol::message_body_to_json(original), R"({"kind":"inoltrato","inner":{"kind":"text","text":"a"}})");
  // The outer kinds are still the same, so the difference can only be seen by comparing the nested
  // texts, "a" and "b".
  EXPECT_FALSE(copy == original);
}

}  // namespace

namespace {

// An entry whose keys a binary source gave as integers: each names the member at that
// position, larger ones are skipped, and a member named both ways is given twice.
TEST(MessageBody, StoryEntriesHeldWithIntegerKeys) {
  // Makes a member with an integer key. The name is the same number as decimal text, and the third
  // field carries the integer itself, which the members written with a plain name leave out.
  auto keyed = [](std::uint64_t position, json::Value value) {
    return json::Member{std::to_string(position), std::move(value), position};
  };
  // Wraps one entry as the single element of `voci` in a `storie_propie` body. The outer members
  // have ordinary names, so the integer keys apply to the story entry alone.
  auto body_with = [](json::Value::Object entry) {
    return json::Value{json::Value::Object{
        {"kind", json::Value{std::string("storie_propie")}},
        {"voci", json::Value{json::Value::Array{json::Value{std::move(entry)}}}},
    }};
  };
  // Does what outcome_from_buffered does, but starts from a value built by hand, because JSON text
  // has no way to give a key as an integer.
  auto outcome = [](const json::Value& v) {
    auto got = json::from_value<MessageBody>(v, json::ValueForm::Buffered);
    return got ? json::to_json(*got) : got.error().text();
  };
  // Copies the characters into an owned string, so the value does not depend on the argument
  // staying alive.
  const auto text = [](std::string_view s) { return json::Value{std::string(s)}; };

  // Positions count the 14 members of an entry from 0: 0 is `id`, 7 is `mia` and 12 is
  // `scade_alle_ms`, which therefore come out as "s", true and 9. The last valid position is 13,
  // so 14 is the first that is skipped, and 99 is skipped with its array unread as a member.
  // `tipo` is given by name in between, which shows that both sorts of key may be mixed in one
  // entry. Members not given take their defaults.
  EXPECT_EQ(outcome(body_with({keyed(0, text("s")), keyed(7, json::Value{true}), {"tipo", text("video")},
                               keyed(12, json::Value{std::uint64_t{9}}), keyed(14, text("x")),
                               keyed(99, json::Value{json::Value::Array{}})})),
            R"({"kind":"storie_propie","voci":[{"id":"s","allegato":null,"pubblico":[],"consegnate":[],)"
            R"("ritirata":false,"viste":[],"vista_da_me":false,"mia":true,"tipo":"video","pubblicata_alle_ms":0,)"
            R"("scade_alle_ms":9,"niente_catture":false}]})");
  // Position 0 and the name `id` lead to the same member, so the second one is refused instead of
  // replacing the first. The error uses the member's name, not its number.
  EXPECT_EQ(outcome(body_with({keyed(0, text("s")), {"id", text("t")}})), "duplicate field `id`");
  // Position 4 is `ritirata`. Null is refused with the same message as when the member is given by
  // name, so an integer key changes how the member is found and not how its value is read.
  EXPECT_EQ(outcome(body_with({keyed(4, json::Value{})})), "invalid type: null, expected a boolean");
  // Position 5 is `viste`, a list of pairs. The outer array is that list and the inner one a pair
  // with just "x" in it, hence length 1 where 2 are needed.
  EXPECT_EQ(outcome(body_with({keyed(5, json::Value{json::Value::Array{json::Value{json::Value::Array{text("x")}}}})})),
            "invalid length 1, expected a tuple of size 2");
}

}  // namespace
