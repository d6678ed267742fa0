// Device access entries, the link state, the profile a payload carries, what direct delivery
// keeps per contact, and the external backup's frequency and earlier backup, against their
// exact texts: defaults of members left out, short arrays, and the first missing member.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/protocol/fiducia/accesso_dispositivo.hpp"
#include "qv/protocol/registri/backup_esterno.hpp"
#include "qv/protocol/registri/consegna_diretta.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/servizio/esiti.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;

// The quotes are part of the text so that it can be spliced into objects and arrays. It must spell
// the same UUID as test::kDevice, which the expected values use.
const std::string kDeviceText = R"("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")";

// A missing in_linea reads as false and a missing posizione as empty, and both are written out in
// full. That is why the three short or reordered inputs share one output text.
TEST(AccessoDispositivo, OnlineAndPlaceDefault) {
  const AccessoDispositivo bare{test::uuid(test::kDevice), 1700000000000, false, std::nullopt};
  const std::string bare_text = R"({"device":)" + kDeviceText + R"(,"ultimo_ms":1700000000000,"in_linea":false,"posizione":null})";
  test::expect_reads_as(R"({"device":)" + kDeviceText + R"(,"ultimo_ms":1700000000000})", bare, bare_text);
  test::expect_reads_as("[" + kDeviceText + ",1700000000000]", bare, bare_text);
  test::expect_reads_as(R"({"device":)" + kDeviceText + R"(,"ultimo_ms":1700000000000,"posizione":null,"in_linea":false})",
                        bare, bare_text);

  // The nested place follows the same rule as its parent: it may be an array inside an array, and
  // it is written as an object with regione as null.
  const AccessoDispositivo placed{test::uuid(test::kDevice), 5, true, PosizioneStimata{"Milano", std::nullopt, "IT"}};
  const std::string placed_text = R"({"device":)" + kDeviceText +
                                  R"(,"ultimo_ms":5,"in_linea":true,"posizione":{"citta":"Milano","regione":null,"paese":"IT"}})";
  test::expect_reads_as(placed_text, placed, placed_text);
  test::expect_reads_as("[" + kDeviceText + R"(,5,true,["Milano",null,"IT"]])", placed, placed_text);

  // When several members are missing, the error names the first in declared order: an object with
  // just in_linea lacks two and reports device. A null is accepted for posizione but not for
  // in_linea, even though in_linea may be left out.
  const test::Malformed cases[] = {
      {R"({"device":)" + kDeviceText + "}", "missing field `ultimo_ms`"},
      {R"({"in_linea":true})", "missing field `device`"},
      {"[" + kDeviceText + "]", "invalid length 1, expected struct AccessoDispositivo with 4 elements"},
      {R"({"device":"nope","ultimo_ms":1})", "UUID parsing failed: invalid length 4"},
      {R"({"device":)" + kDeviceText + R"(,"ultimo_ms":1,"in_linea":null})", "invalid type: null, expected a boolean"},
      {R"({"device":)" + kDeviceText + R"(,"ultimo_ms":1,"ultimo_ms":2})", "duplicate field `ultimo_ms`"},
  };
  for (const auto& c : cases) test::expect_fails<AccessoDispositivo>(c);
}

// Array and object entries can be mixed in one list. A single bad entry fails the whole read, so
// the good first entry of the last row is not returned either.
TEST(AccessoDispositivo, ListFailsWhole) {
  auto two = json::from_json<std::vector<AccessoDispositivo>>("[[" + kDeviceText + R"(,1],{"device":)" + kDeviceText +
                                                              R"(,"ultimo_ms":2,"in_linea":true}])");
  ASSERT_TRUE(two) << two.error().text();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_TRUE((*two)[1].in_linea);

  const test::Malformed cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {"[" + kDeviceText + "]", R"(invalid type: string "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", expected struct AccessoDispositivo)"},
      {"[[" + kDeviceText + ",1],[" + kDeviceText + "]]",
       "invalid length 1, expected struct AccessoDispositivo with 4 elements"},
  };
  for (const auto& c : cases) test::expect_fails<std::vector<AccessoDispositivo>>(c);
}

// Reduces a read to one string: the value written back when it succeeds, the bare error message
// when it fails. This lets one table hold both outcomes.
template <class E>
std::string tag_outcome(std::string_view text) {
  auto got = json::from_json<E>(text);
  return got ? json::to_json(*got) : got.error().message;
}

// The link state and the backup frequency: a tag, or an object holding only the tag with null.
TEST(TagsWithoutData, TextOrSingleNullMember) {
  // A plain function pointer, which works because tag_outcome has the same signature for both enum
  // types.
  struct Case {
    std::string (*read)(std::string_view);
    std::string text;
    std::string outcome;
  };
  const auto fase = tag_outcome<FaseDelCollegamento>;
  const auto frequenza = tag_outcome<FrequenzaBackup>;
  // Both accepted spellings write back as the bare tag. The object form takes exactly one member,
  // and its value must be null: 1 is refused as not a unit, and a second tag is refused even when
  // it is valid. Tags are matched with their case, so "Ritirata" is unknown.
  const Case cases[] = {
      {fase, R"("ritirata")", R"("ritirata")"},
      {fase, R"({"ritirata":null})", R"("ritirata")"},
      {fase, R"({"entrato":null})", R"("entrato")"},
      {fase, R"({"ritirata":1})", "invalid type: integer `1`, expected unit"},
      {fase, R"({"ritirata":null,"spento":null})", "expected value"},
      {fase, R"("Ritirata")",
       "unknown variant `Ritirata`, expected one of `entrato`, `spento`, `in_attesa`, `ritirata`, `nessuna`"},
      {fase, "null", "expected value"},
      {frequenza, R"("settimanale")", R"("settimanale")"},
      {frequenza, R"({"settimanale":null})", R"("settimanale")"},
      {frequenza, R"("annuale")",
       "unknown variant `annuale`, expected one of `giornaliera`, `settimanale`, `mensile`, `a_mano`"},
      {frequenza, "2", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;
}

// An empty object and an empty array both read as the default profile, so no member is required.
TEST(Profilo, EmptyFormsAndTheCheckedPhoto) {
  for (const auto* text : {"{}", "[]"}) {
    auto got = json::from_json<Profilo>(text);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, Profilo{}) << text;
  }
  auto none = json::from_json<std::optional<Profilo>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The declared voice duration, 700000 ms, is over the limit of 600000. The check runs while the
  // photo is being read, so its error surfaces as the failure of the whole profile.
  const std::string photo =
      R"({"id":"a","key":"k","plaintext_digest":")" + test::hex_run("00", 32) +
      R"(","size":1,"mime":"audio/ogg","filename":"f","voice":{"duration_ms":700000,"waveform":[]}})";
  test::expect_fails<Profilo>({R"({"versione":1,"foto":)" + photo + "}", "durata dichiarata 700000 ms, massimo 600000"});
  // An array with more elements than the record has members fails as trailing characters, whereas
  // a short array falls back on defaults.
  test::expect_fails<Profilo>({R"([1,"Anna",null,0,null,null,true,0])", "trailing characters"});
}

// Text and value forms of the same key, generation 2 with 32 bytes of 0xab. Change them together,
// since the tests below read one and compare it with the other.
const std::string kChiave = R"({"generazione":2,"chiave":")" + test::hex_run("ab", 32) + R"("})";
// The third member keeps its default and has no counterpart in the written text.
const ChiaveDiVicinanza chiave{2, test::bytes32(0xab), {}};

// Neither member has a default. The nested key may itself be an array, as in the second input, and
// comes back as an object.
TEST(Precedente, KeyComesBeforeItsEnd) {
  const std::string golden = R"({"chiave":)" + kChiave + R"(,"fino_ms":9})";
  test::expect_reads_as(golden, Precedente{chiave, 9}, golden);
  test::expect_reads_as("[[2,\"" + test::hex_run("ab", 32) + "\"],9]", Precedente{chiave, 9}, golden);
  auto none = json::from_json<std::optional<Precedente>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // An empty object and one with just fino_ms both report chiave, the first member. The text
  // "abab" is valid hex but gives 2 bytes instead of 32, so the key's own length check refuses it.
  // A null is not accepted for chiave here.
  const test::Malformed cases[] = {
      {"{}", "missing field `chiave`"},
      {R"({"fino_ms":9})", "missing field `chiave`"},
      {R"({"chiave":)" + kChiave + "}", "missing field `fino_ms`"},
      {"[" + kChiave + "]", "invalid length 1, expected struct Precedente with 2 elements"},
      {R"({"chiave":{"generazione":2,"chiave":"abab"},"fino_ms":9})", "una chiave di vicinanza e' di 32 byte"},
      {R"({"chiave":null,"fino_ms":9})", "invalid type: null, expected struct ChiaveDiVicinanza"},
  };
  for (const auto& c : cases) test::expect_fails<Precedente>(c);
}

// Members left out read as empty and are written as null, so an absent member and an explicit null
// give the same value.
TEST(DiUnContatto, EveryMemberMayBeMissing) {
  const std::string empty = R"({"corrente":null,"precedente":null,"elenco_letto_ms":null,"elenco":null})";
  for (const auto* text : {"{}", "[]", R"({"corrente":null,"elenco":null})"}) {
    test::expect_reads_as(text, DiUnContatto{}, empty);
  }
  // elenco is a string that happens to hold JSON, not nested JSON. Its quotes are therefore
  // escaped when written, and passing an object in its place is an error in the table below.
  const DiUnContatto full{chiave, Precedente{chiave, 9}, 7, R"({"devices":[]})"};
  const std::string full_text = R"({"corrente":)" + kChiave + R"(,"precedente":{"chiave":)" + kChiave +
                                R"(,"fino_ms":9},"elenco_letto_ms":7,"elenco":"{\"devices\":[]}"})";
  test::expect_reads_as(full_text, full, full_text);
  // Three elements leave the fourth member, elenco, at its default.
  test::expect_reads_as("[" + kChiave + ",null,7]", DiUnContatto{chiave, std::nullopt, 7, std::nullopt},
                        R"({"corrente":)" + kChiave + R"(,"precedente":null,"elenco_letto_ms":7,"elenco":null})");

  // The first row shows an inner record's error coming through unchanged: chiave is a member of
  // precedente, not of the contact. The last row has five elements for four members.
  const test::Malformed cases[] = {
      {R"({"precedente":{"fino_ms":1}})", "missing field `chiave`"},
      {R"({"elenco_letto_ms":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"elenco":{"devices":[]}})", "invalid type: map, expected a string"},
      {"[null,null,null,null,null]", "trailing characters"},
  };
  for (const auto& c : cases) test::expect_fails<DiUnContatto>(c);
}

// A repeated map key is data, not a record member, so it raises no duplicate error. The second
// entry for "a" replaces the first, leaving elenco_letto_ms at 2 instead of 1.
TEST(DiUnContatto, MapByAddressKeepsTheLaterEntry) {
  using Map = std::map<std::string, DiUnContatto>;
  auto got = json::from_json<Map>(R"({"b":{},"a":{"elenco_letto_ms":1},"a":[null,null,2]})");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, (Map{{"a", DiUnContatto{std::nullopt, std::nullopt, 2, std::nullopt}}, {"b", DiUnContatto{}}}));
  // Ordered by the bytes of the text: upper case and digits before lower case.
  EXPECT_EQ(json::to_json(*json::from_json<Map>(R"({"b":{},"B":{},"1":{}})")),
            R"({"1":)" + std::string(R"({"corrente":null,"precedente":null,"elenco_letto_ms":null,"elenco":null})") +
                R"(,"B":{"corrente":null,"precedente":null,"elenco_letto_ms":null,"elenco":null})" +
                R"(,"b":{"corrente":null,"precedente":null,"elenco_letto_ms":null,"elenco":null}})");

  // An entry may be an empty object, but not null: the map's values are not optional.
  const test::Malformed cases[] = {
      {R"({"a":null})", "invalid type: null, expected struct DiUnContatto"},
      {R"({"a":1})", "invalid type: integer `1`, expected struct DiUnContatto"},
      {"null", "invalid type: null, expected a map"},
      {"[]", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) test::expect_fails<Map>(c);
}

// Four inputs become three entries because "b" occurs twice. "B" is byte 0x42 and "a" is 0x61, so
// the capital sorts first.
TEST(TextSet, RepeatsCollapseAndOrderIsByBytes) {
  test::expect_reads_as(R"(["b","a","b","B"])", std::set<std::string>{"B", "a", "b"}, R"(["B","a","b"])");
  test::expect_reads_as("[]", std::set<std::string>{}, "[]");
  const test::Malformed cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {R"(["a",1])", "invalid type: integer `1`, expected a string"},
      {R"({"a":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) test::expect_fails<std::set<std::string>>(c);
}

// The first entry omits nostre_dopo and is written with 0. In the failing rows a valid first
// element does not save the list, and the error is the one from the element that failed.
TEST(IndiceApplicato, ListFailsOnAnyElement) {
  test::expect_reads_as(R"([["d",4],{"dispositivo":"e","generazione":5,"nostre_dopo":1}])",
                        std::vector<IndiceApplicato>{{"d", 4, 0}, {"e", 5, 1}},
                        R"([{"dispositivo":"d","generazione":4,"nostre_dopo":0},)"
                        R"({"dispositivo":"e","generazione":5,"nostre_dopo":1}])");
  const test::Malformed cases[] = {
      {"null", "invalid type: null, expected a sequence"},
      {R"([["d",4],"d"])", R"(invalid type: string "d", expected struct IndiceApplicato)"},
      {R"([["d",4],["d"]])", "invalid length 1, expected struct IndiceApplicato with 3 elements"},
  };
  for (const auto& c : cases) test::expect_fails<std::vector<IndiceApplicato>>(c);
}

// No member has a default, so the array form needs all seven elements and six are refused.
TEST(Candidato, EverySevenMembersRequired) {
  const std::string golden =
      R"({"id":"c1","nome":"backup-3","generazione":3,"taglia":4096,"modificato_ms":1700000000000,"dispositivo":"d","nostro":true})";
  const Candidato candidato{"c1", "backup-3", 3, 4096, 1700000000000, "d", true};
  test::expect_reads_as(golden, candidato, golden);
  test::expect_reads_as(R"(["c1","backup-3",3,4096,1700000000000,"d",true])", candidato, golden);
  auto none = json::from_json<std::optional<Candidato>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The third row lacks generazione and three later members, and the error names generazione
  // because it is first in declared order. The number 1 does not stand in for true.
  const test::Malformed cases[] = {
      {R"({"id":"c1","nome":"n","generazione":3,"taglia":1,"modificato_ms":1,"dispositivo":"d"})",
       "missing field `nostro`"},
      {R"({"nostro":true})", "missing field `id`"},
      {R"({"id":"c1","nome":"n","taglia":1})", "missing field `generazione`"},
      {R"(["c1","n",3,1,1,"d"])", "invalid length 6, expected struct Candidato with 7 elements"},
      {R"(["c1","n",3,1,1,"d",1])", "invalid type: integer `1`, expected a boolean"},
      {R"(["c1","n",3,-1,1,"d",true])", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) test::expect_fails<Candidato>(c);
}

}  // namespace
}  // namespace qv::protocol
