/*
 * Checks the JSON text of StatoPrimoContatto and of its smaller records and enums against exact
 * strings. Accepted inputs go mainly through test::expect_reads_as, which compares the value read
 * and the text written back, or through tables whose expected outcome is that rewritten text.
 * Refused inputs sit in the same kind of table, with the error message as the outcome. One sample
 * key, a value in chiave_ab() and JSON members in kChiave, runs through the samples, so those two
 * spellings must agree.
 */
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_check.hpp"
#include "stored_outcome.hpp"
#include "wire_samples.hpp"

namespace qv::protocol::primo_contatto {
namespace {

using test::hex_run;
using collaudo::error_message;

const std::string kKey = hex_run("ab", 32);
// The two key members without enclosing braces, so that a test can splice them before, between or
// after other members. kKey has to stay above it, because objects at this scope in one file are
// initialised from top to bottom.
const std::string kChiave = R"("chiave":")" + kKey + R"(","digest":"d")";

// The value that kChiave spells: 0xab in all 32 bytes, matching the 64 hex digits of kKey, and the
// digest d.
Chiave chiave_ab() { return {test::bytes32(0xab), "d"}; }

// T has to be named at the call, as no argument reveals it. A row passes when one string matches,
// so accepted inputs (text written back) and refused ones (error message) can share a table; a
// failed row does not stop the loop.
template <class T>
void check_outcomes(std::initializer_list<stored::Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(collaudo::without_position(stored::outcome<T>(c.input)), c.outcome) << c.input;
}

// An absent member takes its default on reading, yet writing puts it out in full. Four members are
// missing from the empty text because they are unset: porta_dei_gruppi, versione_diversa,
// ricarica_dal_ms and ultimo_invio_di_migrazione_ms.
TEST(StatoPrimoContatto, EmptyObjectIsTheEmptyStateAndWritesEveryPlainMember) {
  const std::string empty =
      R"({"serbatoio":[],"dati":[],"porte":[],"uscenti":[],"legami":{},"da_togliere":[],"revoche_viste":0,)"
      R"("con_app_nuova":[],"di_gruppo":{},"porta_dei_gruppi_spenta":false,"rinnova_porta_dei_gruppi":false,)"
      R"("porte_da_ritirare":[],"porte_dei_membri":{},"porte_di_gruppo":{},"membri_visti":{},"ricevuti":{},)"
      R"("righe_vecchie":{},"dispositivi_pronti":[],"da_consegnare":{},"migrazione":{},"annunciata_a":[],)"
      R"("solo_con_permesso":false,"app_vecchia_per_le_prove":false,"server_senza_porte":false})";
  test::expect_reads_as("{}", StatoPrimoContatto{}, empty);
  // The array form may stop early, here before its first element. Dato, Porta and Uscente refuse
  // an array altogether.
  test::expect_reads_as("[]", StatoPrimoContatto{}, empty);
  // Null counts as unset for these two members, though the malformed table below refuses it for
  // legami. The unknown nuovo is skipped with all its nested content.
  test::expect_reads_as(R"({"porta_dei_gruppi":null,"versione_diversa":null,"nuovo":[1,2,{"x":[]}]})",
                        StatoPrimoContatto{}, empty);
  test::expect_reads_as(empty, StatoPrimoContatto{}, empty);

  // Array elements fill members in written order: the outer brackets are the state, the inner ones
  // its first member serbatoio, and the members after it keep their defaults.
  StatoPrimoContatto only_reserve;
  only_reserve.serbatoio = {chiave_ab()};
  auto got = json::from_json<StatoPrimoContatto>(R"([[{)" + kChiave + R"(}]])");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, only_reserve);
}

// Gives every member a value other than its default, so that one dropped in reading or writing
// shows. A member added to the state needs a line here and a piece in the golden text.
StatoPrimoContatto full_state() {
  StatoPrimoContatto s;
  s.serbatoio = {chiave_ab()};
  s.dati = {Dato{chiave_ab(), "ada", {SpecieDato::Gruppo}, 5, 9, true, true}};
  s.porte = {Porta{chiave_ab(), SpeciePorta::SenzaLimite, 1, 2, 3, true}};
  s.uscenti = {Uscente{"bo", "p", chiave_ab()}};
  // Inserted as z, a but expected as a, z: the text follows key order, not insertion order.
  // di_gruppo and porte_di_gruppo below are filled backwards too.
  s.legami = {{"z", "1"}, {"a", "2"}};
  s.da_togliere = {{"t", 4}};
  s.revoche_viste = 7;
  s.con_app_nuova = {"n"};
  s.di_gruppo = {{"g2", {{"k", test::bytes32(1)}}}, {"g1", {}}};
  s.porta_dei_gruppi = chiave_ab();
  s.porta_dei_gruppi_spenta = true;
  s.rinnova_porta_dei_gruppi = true;
  s.porte_da_ritirare = {"r"};
  s.versione_diversa = std::pair<std::uint64_t, std::uint64_t>{1, 2};
  s.porte_dei_membri = {{"m", test::bytes32(2)}};
  // Each value is a tuple written as an array, so the unset third element of q has to appear as
  // null to hold its place, while p ends in 8.
  s.porte_di_gruppo = {{"q", {"t", chiave_ab(), std::nullopt}}, {"p", {"u", chiave_ab(), 8}}};
  s.membri_visti = {{"v", {"x", "y"}}};
  s.ricevuti = {{"c", test::bytes32(3)}};
  s.righe_vecchie = {{"w", {}}};
  s.dispositivi_pronti = {"dev"};
  s.ricarica_dal_ms = 10;
  s.ultimo_invio_di_migrazione_ms = 11;
  s.da_consegnare = {{"dc", 12}};
  s.migrazione = {{"mg", 13}};
  s.annunciata_a = {"an"};
  s.solo_con_permesso = true;
  s.app_vecchia_per_le_prove = true;
  s.server_senza_porte = true;
  return s;
}

TEST(StatoPrimoContatto, FullStateHasItsGoldenTextAndReadsBackUnchanged) {
  const std::string c = "{" + kChiave + "}";
  const std::string golden =
      R"({"serbatoio":[)" + c + R"(],"dati":[{)" + kChiave +
      R"(,"a":"ada","specie":"gruppo","dato_ms":5,"sostituito_ms":9,"conversazione":true,"da_annunciare":true}],)"
      R"("porte":[{)" + kChiave +
      R"(,"specie":"senza_limite","emessa_ms":1,"scade_ms":2,"usi_massimi":3,"ritirata":true}],)"
      R"("uscenti":[{"a":"bo","porta":"p",)" + kChiave + R"(}],"legami":{"a":"2","z":"1"},)"
      R"("da_togliere":[["t",4]],"revoche_viste":7,"con_app_nuova":["n"],"di_gruppo":{"g1":{},"g2":{"k":")" +
      hex_run("01", 32) + R"("}},"porta_dei_gruppi":)" + c +
      R"(,"porta_dei_gruppi_spenta":true,"rinnova_porta_dei_gruppi":true,"porte_da_ritirare":["r"],)"
      R"("versione_diversa":[1,2],"porte_dei_membri":{"m":")" + hex_run("02", 32) +
      R"("},"porte_di_gruppo":{"p":["u",)" + c + R"(,8],"q":["t",)" + c +
      R"(,null]},"membri_visti":{"v":["x","y"]},"ricevuti":{"c":")" + hex_run("03", 32) +
      R"("},"righe_vecchie":{"w":[]},"dispositivi_pronti":["dev"],"ricarica_dal_ms":10,)"
      R"("ultimo_invio_di_migrazione_ms":11,"da_consegnare":{"dc":12},"migrazione":{"mg":13},)"
      R"("annunciata_a":["an"],"solo_con_permesso":true,"app_vecchia_per_le_prove":true,"server_senza_porte":true})";
  const auto state = full_state();
  // Writing is checked alone first, so a fault there is not mistaken for one in reading.
  EXPECT_EQ(json::to_json(state), golden);
  test::expect_reads_as(golden, state, golden);
}

TEST(StatoPrimoContatto, MalformedMembersFailTheWholeState) {
  const std::string c = "{" + kChiave + "}";
  // A tuple that is too short names the length found, but one that is too long is reported as
  // trailing characters. Key bytes fail in two stages: a lone digit cannot be decoded, while 62
  // digits decode to 31 bytes and are then refused for their length.
  check_outcomes<StatoPrimoContatto>({
      {R"({"versione_diversa":[1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"versione_diversa":[1,2,3]})", "trailing characters"},
      {R"({"revoche_viste":1,"revoche_viste":1})", "duplicate field `revoche_viste`"},
      {R"({"porte_di_gruppo":{"p":["u",)" + c + R"(]}})", "invalid length 2, expected a tuple of size 3"},
      {R"({"porte_di_gruppo":{"p":{"testo":"u"}}})", "invalid type: map, expected a tuple of size 3"},
      {R"({"da_togliere":[["t"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"porte_dei_membri":{"m":")" + hex_run("02", 31) + R"("}})", "lunghezza errata"},
      {R"({"di_gruppo":{"g":{"k":"0"}}})", "Odd number of digits"},
      {R"({"serbatoio":[{"chiave":")" + kKey + R"("}]})", "missing field `digest`"},
      {R"({"serbatoio":[[")" + kKey + R"("]]})", "invalid length 1, expected struct Chiave with 2 elements"},
      {R"({"porta_dei_gruppi":{"digest":"d"}})", "missing field `chiave`"},
      {R"({"dati":[[")" + kKey + R"(","d","a","contatto",1]]})", "invalid type: sequence, expected struct Dato"},
      {R"({"legami":null})", "invalid type: null, expected a map"},
      {R"({"solo_con_permesso":1})", "invalid type: integer `1`, expected a boolean"},
      {"5", "invalid type: integer `5`, expected struct Stato"},
  });
  // A key repeated inside a map is no error and the later value wins, so k ends as 2. A repeated
  // record member, such as revoche_viste above, is refused.
  StatoPrimoContatto later;
  later.legami = {{"k", "2"}};
  check_outcomes<StatoPrimoContatto>({{R"({"legami":{"k":"1","k":"2"}})", json::to_json(later)}});
}

TEST(Dato, ReadsFromAnObjectWithTheKeyAndKindBesideItsOwnMembers) {
  // An unset sostituito_ms and a false da_annunciare are not written, while conversazione is
  // written even when false. The empty braces in the expected value leave the kind at its default,
  // contatto.
  const std::string plain = "{" + kChiave + R"(,"a":"ada","specie":"contatto","dato_ms":5,"conversazione":false})";
  test::expect_reads_as(plain, Dato{chiave_ab(), "ada", {}, 5, {}, false, false}, plain);
  test::expect_reads_as(R"({"dato_ms":5,"specie":"contatto","x":1,"a":"ada","sostituito_ms":null,)" + kChiave + "}",
                        Dato{chiave_ab(), "ada", {}, 5, {}, false, false}, plain);

  // The prefix already holds the key and dato_ms, so a body needs only a and specie to be
  // complete, and a digest in the body counts as the second one.
  auto read = [](const std::string& body) {
    return collaudo::without_position(stored::outcome<Dato>("{" + kChiave + ",\"dato_ms\":5," + body + "}"));
  };
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {R"("specie":"risposta")", "missing field `a`"},
      {R"("a":"x","specie":"Gruppo")", "unknown variant `Gruppo`, expected one of `contatto`, `risposta`, `gruppo`"},
      {R"("a":"x")", "missing field `specie`"},
      {R"("a":"x","specie":"gruppo","specie":"gruppo")", "duplicate field `specie`"},
      {R"("a":"x","a":"x","specie":"gruppo")", "duplicate field `a`"},
      {R"("a":"x","specie":"gruppo","digest":"e")", "duplicate field `digest`"},
      {R"("a":"x","specie":true)", "invalid type: boolean `true`, expected variant identifier"},
      {R"("a":"x","specie":"gruppo","conversazione":null)", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.body), c.error) << c.body;
  // Several members are missing at once, and the message names the record's own dato_ms ahead of
  // the key. The next check supplies dato_ms and so reaches chiave, which comes before digest.
  EXPECT_EQ(collaudo::without_position(stored::outcome<Dato>(R"({"a":"x","specie":"gruppo"})")),
            "missing field `dato_ms`");
  EXPECT_EQ(collaudo::without_position(stored::outcome<Dato>(R"({"a":"x","dato_ms":1,"specie":"gruppo"})")),
            "missing field `chiave`");
}

// The kind is read from the members set aside, which are held values: an index selects too.
TEST(Dato, KindMayBeGivenByItsIndex) {
  // Index 2 counts from zero through contatto, risposta, gruppo. The text written back uses the
  // name, so a numeric kind does not survive a rewrite.
  const std::string gruppo = "{" + kChiave + R"(,"a":"x","specie":"gruppo","dato_ms":1,"conversazione":false})";
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    auto from_value = [&](const std::string& specie) {
      return stored::outcome<Dato>("{" + kChiave + R"(,"a":"x","dato_ms":1,"specie":)" + specie + "}", form);
    };
    EXPECT_EQ(from_value("2"), gruppo);
    EXPECT_EQ(from_value("3"), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  }
  // Reading straight from text accepts the number too, whereas the Porta table below refuses the
  // same 2 as a kind.
  EXPECT_EQ(stored::outcome<Dato>("{" + kChiave + R"(,"a":"x","dato_ms":1,"specie":2})"), gruppo);
}

TEST(Porta, ObjectFormDefaultsAndWrittenForm) {
  const std::string minimal = "{" + kChiave + R"(,"specie":"molti","emessa_ms":4})";
  // ritirata is written even when false, but the unset scade_ms and usi_massimi are left out
  // rather than written as null.
  const std::string written = "{" + kChiave + R"(,"specie":"molti","emessa_ms":4,"ritirata":false})";
  const Porta molti{chiave_ab(), SpeciePorta::Molti, 4, {}, {}, false};
  test::expect_reads_as(minimal, molti, written);
  test::expect_reads_as("{" + kChiave + R"(,"specie":{"molti":null},"emessa_ms":4,"scade_ms":null,"usi_massimi":null})",
                        molti, written);

  auto read = [](const std::string& body) { return collaudo::without_position(stored::outcome<Porta>(body)); };
  struct Case {
    std::string text;
    std::string error;
  };
  // Keys of 31 and 33 bytes decode and fail on length, while dropping one digit leaves 63 and
  // fails in decoding. 4294967296 is one more than a u32 can hold. The last row has the required
  // values in order and is still refused, because Porta takes no array form.
  const Case cases[] = {
      {"{" + kChiave + R"(,"specie":"molti"})", "missing field `emessa_ms`"},
      {"{" + kChiave + "}", "missing field `specie`"},
      {R"({"chiave":")" + kKey + R"(","specie":"molti","emessa_ms":4})", "missing field `digest`"},
      {R"({"chiave":")" + hex_run("ab", 31) + R"(","digest":"d","specie":"molti","emessa_ms":4})", "lunghezza errata"},
      {R"({"chiave":")" + hex_run("ab", 33) + R"(","digest":"d","specie":"molti","emessa_ms":4})", "lunghezza errata"},
      {R"({"chiave":")" + kKey.substr(1) + R"(","digest":"d","specie":"molti","emessa_ms":4})", "Odd number of digits"},
      {"{" + kChiave + R"(,"specie":"Persona","emessa_ms":4})",
       "unknown variant `Persona`, expected one of `persona`, `schermo`, `molti`, `senza_limite`"},
      {"{" + kChiave + R"(,"specie":{"molti":1},"emessa_ms":4})", "invalid type: integer `1`, expected unit"},
      {"{" + kChiave + R"(,"specie":2,"emessa_ms":4})", "expected value"},
      {"{" + kChiave + R"(,"specie":"molti","emessa_ms":4,"usi_massimi":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + kChiave + R"(,"specie":"molti","emessa_ms":4,"emessa_ms":4})", "duplicate field `emessa_ms`"},
      {R"([")" + kKey + R"(","d","molti",4])", "invalid type: sequence, expected struct Porta"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.error) << c.text;
  EXPECT_EQ(collaudo::without_position(stored::outcome<std::vector<Porta>>("{}")),
            "invalid type: map, expected a sequence");

  // Upper-case hex digits are accepted and yield the same bytes.
  auto upper = json::from_json<Porta>(R"({"chiave":")" + hex_run("AB", 32) + R"(","digest":"d","specie":"schermo","emessa_ms":0})");
  ASSERT_TRUE(upper) << upper.error().text();
  EXPECT_EQ(upper->chiave, chiave_ab());
}

TEST(Uscente, ObjectOnlyWithTheKeyAfterItsOwnMembers) {
  const std::string written = R"({"a":"ada","porta":"p",)" + kChiave + "}";
  test::expect_reads_as("{" + kChiave + R"(,"z":[{}],"porta":"p","a":"ada"})", Uscente{"ada", "p", chiave_ab()}, written);
  // In the second row a, chiave and digest are all missing, and a is the one named: the record's
  // own members are checked before the key.
  check_outcomes<Uscente>({
      {R"({"a":"ada",)" + kChiave + "}", "missing field `porta`"},
      {R"({"porta":"p"})", "missing field `a`"},
      {R"({"a":"ada","porta":"p","porta":"q",)" + kChiave + "}", "duplicate field `porta`"},
      {R"({"a":"ada","porta":"p","digest":"d"})", "missing field `chiave`"},
      {R"(["ada","p",")" + kKey + R"(","d"])", "invalid type: sequence, expected struct Uscente"},
  });
}

TEST(RichiesteDellaPorta, ObjectAndArrayForms) {
  const RichiesteDellaPortaResponse want{{{"d", true, 3}, {"e", false, 0}}};
  const std::string golden =
      R"({"richieste":[{"digest":"d","ha_scritto":true,"buste":3},{"digest":"e","ha_scritto":false,"buste":0}]})";
  // Entries in one list may mix the array and object forms; both are written back as objects.
  test::expect_reads_as(R"({"richieste":[["d",true,3],{"buste":0,"digest":"e","ha_scritto":false,"x":1}]})", want,
                        golden);
  test::expect_reads_as(R"([[["d",true,3],["e",false,0]]])", want, golden);
  check_outcomes<RichiesteDellaPortaResponse>({
      {R"({"richieste":[["d",true,4294967296]]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"richieste":[["d",true]]})", "invalid length 2, expected struct RichiestaDellaPorta with 3 elements"},
      {R"({"richieste":[{"digest":"d","buste":1}]})", "missing field `ha_scritto`"},
      {"{}", "missing field `richieste`"},
  });
}

TEST(Esito, VariantsWithAndWithoutData) {
  // The rewritten text shows the normal form: an object holding null becomes the plain string, and
  // the array [4] becomes a named member. An unset residui is written as null, not left out.
  // ammesso cannot be given as a bare string even though its only member is optional, and an
  // object naming two variants is refused.
  check_outcomes<Esito>({
      {R"({"ammesso":{}})", R"({"ammesso":{"residui":null}})"},
      {R"({"ammesso":{"residui":2,"x":0}})", R"({"ammesso":{"residui":2}})"},
      {R"({"esaurito":[4]})", R"({"esaurito":{"usi":4}})"},
      {R"("reciso")", R"("reciso")"},
      {R"({"reciso":null})", R"("reciso")"},
      {R"({"scaduto":null})", R"("scaduto")"},
      {R"({"esaurito":{}})", "missing field `usi`"},
      {R"("ammesso")", "invalid type: unit variant, expected struct variant"},
      {R"({"reciso":1})", "invalid type: integer `1`, expected unit"},
      {R"({"reciso":null,"scaduto":null})", "expected value"},
      {R"("revocato")", "unknown variant `revocato`, expected one of `ammesso`, `esaurito`, `scaduto`, `reciso`"},
      {"null", "expected value"},
      {"[]", "expected value"},
      {"4", "expected value"},
  });
}

TEST(InvitoSpecie, StringOrUnitObject) {
  // These variants carry no data, so either accepted form ends as a string. Names are matched with
  // their case.
  check_outcomes<InvitoSpecie>({
      {R"("parole")", R"("parole")"},
      {R"({"collegamento":null})", R"("collegamento")"},
      {R"("Contatto")", "unknown variant `Contatto`, expected one of `contatto`, `collegamento`, `parole`"},
      {"true", "expected value"},
  });
}

}  // namespace
}  // namespace qv::protocol::primo_contatto
