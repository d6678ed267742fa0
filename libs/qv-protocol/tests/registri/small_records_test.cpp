// The small stored records and meta values against their exact texts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qv/protocol/messaggi/a_vista.hpp"
#include "qv/protocol/messaggi/caricamento_sigillato.hpp"
#include "qv/protocol/chiamate/chiamate_tolte.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/profilo.hpp"
#include "qv/protocol/registri/recisi.hpp"
#include "qv/protocol/messaggi/visione_in_attesa.hpp"
#include "qv/protocol/chiamate/voce_di_gruppo.hpp"
#include "stored_outcome.hpp"

namespace json = qv::protocol::json;
using namespace qv::protocol;
using stored::Case;

namespace {

// Used inside both an input and its expected outcome, so an identity must come back with the same
// spelling and member order.
constexpr std::string_view kIdentity =
    R"({"verifying":"0101010101010101010101010101010101010101010101010101010101010101","dh":"0202020202020202020202020202020202020202020202020202020202020202"})";

TEST(Profilo, LeavesOutWhatIsNone) {
  // `versione` defaults to 0 and is written even then, while a `foto_versione` of 0 and null
  // members are dropped. An empty `tipi_dispositivi` is kept, because an empty list differs from
  // none. For a refused value, the column is that of its last character: the `1` of
  // `{"versione":-1}` is the 14th.
  const std::vector<Case> cases = {
      {"{}", R"({"versione":0})"},
      {R"({"versione":3})", R"({"versione":3})"},
      {R"({"versione":3,"foto_versione":0})", R"({"versione":3})"},
      {R"({"versione":3,"nome_mostrato":null,"foto":null,"foto_visibile_a":null,"tipi_dispositivi":null})",
       R"({"versione":3})"},
      {R"({"nome_mostrato":"Anna","foto_versione":5,"foto_visibile_a":"contatti","tipi_dispositivi":[]})",
       R"({"versione":0,"nome_mostrato":"Anna","foto_versione":5,"foto_visibile_a":"contatti","tipi_dispositivi":[]})"},
      {R"({"versione":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 14"},
      {R"({"versione":null})", "invalid type: null, expected u64 at line 1 column 16"},
      {R"({"foto_versione":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<Profilo>(c.input), c.outcome) << c.input;
}

TEST(SmallRecords, ReadAndWriteTheirExactForms) {
  const std::string id(kIdentity);
  // One table serves four record types. `name` picks the type in the loop below, and `outcome`
  // holds either the text written back or the error with its position.
  struct Row {
    std::string name;
    std::string input;
    std::string outcome;
  };
  // Members differ in what their absence means. A missing `identity` or `gettone` is written back
  // as null, a missing `pinned` as false, and `in_un_colpo` appears only when true. A default does
  // not make null acceptable: `pinned` may be left out but not be null. A missing member is
  // reported at the closing brace, the 14th character of `{"tipo":"mac"}`.
  const std::vector<Row> rows = {
      {"info", R"({"modello":"X1","tipo":"mac","altro":1})", R"({"tipo":"mac","modello":"X1"})"},
      {"info", R"({"tipo":"mac"})", "missing field `modello` at line 1 column 14"},
      {"info", R"({"modello":"X1"})", "missing field `tipo` at line 1 column 16"},
      {"chi", R"({"peer":"realm:PUBLIC/aci:x"})", R"({"peer":"realm:PUBLIC/aci:x","identity":null})"},
      {"chi", R"({"peer":"p","identity":null})", R"({"peer":"p","identity":null})"},
      {"chi", R"({"peer":"p","identity":)" + id + "}", R"({"peer":"p","identity":)" + id + "}"},
      {"chi", R"({"identity":null})", "missing field `peer` at line 1 column 17"},
      {"prima", R"({"blocked":true})", R"({"blocked":true,"pinned":false})"},
      {"prima", R"({"pinned":true})", "missing field `blocked` at line 1 column 15"},
      {"prima", R"({"blocked":true,"pinned":null})", "invalid type: null, expected a boolean at line 1 column 29"},
      {"carica", R"({"gettone":"t","dichiarato":9,"abbandonato":false})",
       R"({"gettone":"t","dichiarato":9,"abbandonato":false})"},
      {"carica", R"({"dichiarato":9,"abbandonato":true,"in_attesa":false,"in_un_colpo":true})",
       R"({"gettone":null,"dichiarato":9,"abbandonato":true,"in_un_colpo":true})"},
      {"carica", R"({"gettone":null,"dichiarato":9})", "missing field `abbandonato` at line 1 column 31"},
      {"carica", R"({"gettone":null,"abbandonato":false})", "missing field `dichiarato` at line 1 column 36"},
  };
  for (const auto& row : rows) {
    // `got` starts empty, so a row whose name matches none of the four types fails the comparison
    // instead of passing unnoticed.
    std::string got;
    if (row.name == "info") got = stored::outcome<InfoDispositivo>(row.input);
    if (row.name == "chi") got = stored::outcome<ChiReciso>(row.input);
    if (row.name == "prima") got = stored::outcome<PrimaDelTaglio>(row.input);
    if (row.name == "carica") got = stored::outcome<CaricamentoSigillato>(row.input);
    EXPECT_EQ(got, row.outcome) << row.name << " " << row.input;
  }
}

TEST(VisioneInAttesa, ListOfPendingViews) {
  // A complete entry in its written form, 75 characters long, with `rimaste` at the u8 maximum.
  const std::string one = R"({"conversazione":"c","gruppo":false,"uid":"u","rimaste":255,"aperte":["a"]})";
  // Columns count from the start of the whole list, not of the entry. For the refused 256 that is
  // 1 for the bracket, 75 for the first entry, 1 for the comma and 59 into the second entry, which
  // makes 136.
  const std::vector<Case> cases = {
      {"[]", "[]"},
      {"[" + one + "]", "[" + one + "]"},
      {R"([["c",true,"u",0,[]]])", R"([{"conversazione":"c","gruppo":true,"uid":"u","rimaste":0,"aperte":[]}])"},
      {"[" + one + R"(,{"conversazione":"c","gruppo":false,"uid":"u","rimaste":256,"aperte":[]}])",
       "invalid value: integer `256`, expected u8 at line 1 column 136"},
      {R"([{"conversazione":"c","gruppo":false,"uid":"u","rimaste":-1,"aperte":[]}])",
       "invalid value: integer `-1`, expected u8 at line 1 column 59"},
      {R"([{"conversazione":"c","gruppo":false,"uid":"u","rimaste":1}])", "missing field `aperte` at line 1 column 59"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<std::vector<VisioneInAttesa>>(c.input), c.outcome) << c.input;
}

TEST(ApertaDaDire, ObjectInAnyOrderOrArray) {
  // The output order is fixed as `uid`, `peer`, `username`, and the array form must follow it
  // because its elements have no names. A short array is reported at its own closing bracket, here
  // column 10, not at that of the outer list.
  const std::vector<Case> cases = {
      {R"([{"username":"anna","altro":1,"peer":"p","uid":"u"}])", R"([{"uid":"u","peer":"p","username":"anna"}])"},
      {R"([["u","p","anna"]])", R"([{"uid":"u","peer":"p","username":"anna"}])"},
      {R"([{"uid":"u","peer":"p"}])", "missing field `username` at line 1 column 23"},
      {R"([["u","p"]])", "invalid length 2, expected struct ApertaDaDire with 3 elements at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<std::vector<ApertaDaDire>>(c.input), c.outcome) << c.input;
}

TEST(AllegatoATempo, LeavesOutGroupAndBlobWhenNone) {
  // An absent `gruppo` or `blob` and a null one are the same, and neither is written, unlike
  // members of other records that come out as null. `scade` is carried exactly up to the u64
  // maximum, 18446744073709551615, so it must not pass through a floating point number. `mio` has
  // no default.
  const std::vector<Case> cases = {
      {R"({"scade":5,"mio":false})", R"({"scade":5,"mio":false})"},
      {R"({"mio":true,"blob":"b","gruppo":"g","scade":18446744073709551615})",
       R"({"scade":18446744073709551615,"gruppo":"g","blob":"b","mio":true})"},
      {R"({"scade":5,"gruppo":null,"blob":null,"mio":true})", R"({"scade":5,"mio":true})"},
      {R"({"scade":5})", "missing field `mio` at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<AllegatoATempo>(c.input), c.outcome) << c.input;
}

TEST(ChiamateTolte, EntriesAreTriples) {
  // An entry is accepted only as an array of exactly three elements; an object with named members
  // is refused. That error stands at column 9, just before the object's brace at column 10, while
  // a fourth element is reported at its own position, column 26. The duplicate key is reported at
  // the end of the second key, column 17, before its value is read.
  const std::vector<Case> cases = {
      {R"({"voci":[]})", R"({"voci":[]})"},
      {R"({"voci":[["idx","call",1700000000000]],"altro":true})", R"({"voci":[["idx","call",1700000000000]]})"},
      {"{}", "missing field `voci` at line 1 column 2"},
      {R"({"voci":[],"voci":[]})", "duplicate field `voci` at line 1 column 17"},
      {R"({"voci":[["idx","call"]]})", "invalid length 2, expected a tuple of size 3 at line 1 column 23"},
      {R"({"voci":[["idx","call",1,2]]})", "trailing characters at line 1 column 26"},
      {R"({"voci":[["idx",7,1]]})", "invalid type: integer `7`, expected a string at line 1 column 17"},
      {R"({"voci":[["idx","call",-1]]})", "invalid value: integer `-1`, expected u64 at line 1 column 25"},
      {R"({"voci":[{"peer_idx":"i","call_id":"c","at_ms":1}]})",
       "invalid type: map, expected a tuple of size 3 at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<ChiamateTolte>(c.input), c.outcome) << c.input;
}

TEST(MetaValues, ListsAndOrderedMaps) {
  EXPECT_EQ(stored::outcome<std::vector<MessageBody>>("[]"), "[]");
  EXPECT_EQ(stored::outcome<std::vector<MessageBody>>(R"([{"kind":"typing","active":true}])"),
            R"([{"kind":"typing","active":true}])");
  // The second entry lacks `active`, which makes the whole list fail; the good first entry is not
  // returned alone.
  EXPECT_FALSE(json::from_json<std::vector<MessageBody>>(R"([{"kind":"typing","active":true},{"kind":"typing"}])"));
  // Lists keep their order and their duplicates; only maps are sorted.
  EXPECT_EQ(stored::outcome<std::vector<std::string>>(R"(["b","a","b"])"), R"(["b","a","b"])");

  // Keys come out in byte order, whatever the order of insertion: `B` (0x42), `a` (0x61), `b`
  // (0x62), then the two-byte character starting with 0xc3. That character is written as raw
  // UTF-8, not as an escape, and a key with an empty list is kept.
  std::map<std::string, std::vector<std::string>> tipi;
  tipi["realm:PUBLIC/aci:b"] = {"mac"};
  tipi["realm:PUBLIC/aci:B"] = {};
  tipi["realm:PUBLIC/aci:\xc3\xa9"] = {"android"};
  tipi["realm:PUBLIC/aci:a"] = {"iphone", "ipad"};
  EXPECT_EQ(json::to_json(tipi),
            "{\"realm:PUBLIC/aci:B\":[],\"realm:PUBLIC/aci:a\":[\"iphone\",\"ipad\"],\"realm:PUBLIC/aci:b\":[\"mac\"],"
            "\"realm:PUBLIC/aci:\xc3\xa9\":[\"android\"]}");

  // Inserted as `d2` then `d1`, written in key order. An empty `modello` is still written.
  std::map<std::string, InfoDispositivo> fratelli{{"d2", {"mac", "M"}}, {"d1", {"altro", ""}}};
  EXPECT_EQ(json::to_json(fratelli), R"({"d1":{"tipo":"altro","modello":""},"d2":{"tipo":"mac","modello":"M"}})");

  // 4294967295 is the largest 32-bit value and must be written unsigned.
  std::map<std::string, std::uint32_t> gossip{{"z", 4294967295U}, {"k", 1}};
  EXPECT_EQ(json::to_json(gossip), R"({"k":1,"z":4294967295})");
  using Gossip = std::map<std::string, std::uint32_t>;
  // The input order is not kept: reading into the map sorts the keys before they are written
  // again.
  EXPECT_EQ(stored::outcome<Gossip>(R"({"z":1,"a":2})"), R"({"a":2,"z":1})");
}

}  // namespace

namespace {

TEST(VoceDiGruppo, RegisterEntries) {
  // What an entry with only the five required members is written as: the three flags appear as
  // false, while the empty `durata_s` is left out.
  const std::string bare = R"({"n":1,"group_id":"g","call_id":"c","at_ms":5,"entrato":true,"video":false,"ho_aperto_io":false,"non_vista":false})";
  // The array form may stop after the fifth element, since the last four have defaults; with four
  // elements it fails, and the message still names the full count of 9. An object in place of the
  // list is reported at column 0, before anything is consumed, while the number in `[7]` is
  // reported at column 2, once it has been read.
  const std::vector<Case> cases = {
      {"[]", "[]"},
      {R"([{"n":1,"group_id":"g","call_id":"c","at_ms":5,"entrato":true}])", "[" + bare + "]"},
      {R"([{"n":1,"group_id":"g","call_id":"c","at_ms":5,"entrato":true,"durata_s":null,"x":{}}])", "[" + bare + "]"},
      {R"([[1,"g","c",5,true]])", "[" + bare + "]"},
      {R"([[1,"g","c",5,true,60,true,true,true]])",
       R"([{"n":1,"group_id":"g","call_id":"c","at_ms":5,"entrato":true,"durata_s":60,"video":true,"ho_aperto_io":true,"non_vista":true}])"},
      {R"([[1,"g","c",5]])", "invalid length 4, expected struct VoceDiGruppo with 9 elements at line 1 column 14"},
      {R"([{"n":1,"group_id":"g","call_id":"c","at_ms":5}])", "missing field `entrato` at line 1 column 47"},
      {R"([{"call_id":"c","at_ms":5,"entrato":true}])", "missing field `n` at line 1 column 41"},
      {R"([{"n":1,"group_id":"g","call_id":"c","at_ms":-1,"entrato":true}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 47"},
      {R"([{"n":1,"n":1}])", "duplicate field `n` at line 1 column 11"},
      {R"({"n":1})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[7]", "invalid type: integer `7`, expected struct VoceDiGruppo at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored::outcome<std::vector<VoceDiGruppo>>(c.input), c.outcome) << c.input;
}

}  // namespace
