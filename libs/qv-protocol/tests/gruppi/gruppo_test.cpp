/*
 * Checks the JSON reading and writing of a group record and the smaller records nested in it, down
 * to exact text and exact error messages. Hand-written strings go through the reader, and the
 * result is compared as a value or written out again and compared as text, so a changed key order,
 * default or wording fails. Small builders supply valid base texts; many cases are cut from them
 * by searching or by fixed offsets, which ties those cases to the builders' exact spelling. Input
 * comes as objects, as positional arrays, and as already parsed trees.
 */
#include "qv/protocol/gruppi/gruppo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

// Holds just the keys a group can't be read without. Dropping any one of the four gives a "missing
// field" error, as the MalformedInputs cases show.
constexpr std::string_view kMinimal = R"({"id":"g","name":"n","epoch":1,"members":[]})";
// Key order matters here because the comparison is on text. Some absent values are still written,
// such as image and muted_until_ms as null or admins as an empty list, while others, such as
// link_token and spostamento, leave no key at all. A new member that is written by default has to
// be added here at its place in the order.
constexpr std::string_view kMinimalWritten =
    R"({"id":"g","name":"n","image":null,"aggiungono_solo_amministratori":false,"epoch":1,"members":[],)"
    R"("muted_until_ms":null,"letto_fino_ms":0,"pinned":false,"archived":false,"manual_unread":false,)"
    R"("admins":[],"uscenti":[],"rimossi":[],"io_amministro":false,"con_amministratori":true,)"
    R"("niente_schermate":false,"sfrattato":false,"termine":0,"prossimo_rinnovo_ms":null,"non_confermate":[],)"
    R"("da_riammettere":false,"rientro_da_confermare":false,"conferme_respinte":0,"conferma_all_epoca":0,)"
    R"("chiavi_superate":[],"richieste_rientro":[],"rientro_chiesto_ms":null,"rientro_chiesto_volte":0,)"
    R"("rientri_in_attesa":[],"ultimi_rientri":[],"memoria_dal_ms":null,"seconde_volte":[]})";

constexpr std::string_view kAddress = R"({"realm":{"kind":"public"},"aci":"0123abcd-4567-89ef-0123-456789abcdef"})";
constexpr std::string_view kDevice = "11111111-2222-3333-4444-555555555555";

std::string as_string(const Bytes& b) { return std::string(as_text(b)); }

json::Result<GroupInfo> parse(std::string_view text) { return parse_group_info(as_bytes(text)); }

// The extra text lands after the label and before the closing brace, so it must bring its own
// leading comma, as in ,"display":"Anna". Keys stand in the order the writer uses, which lets
// tests compare output with this same string.
std::string member_ref(std::string_view extra = "") {
  return std::string(R"({"address":)") + std::string(kAddress) + R"(,"device":")" + std::string(kDevice) +
         R"(","role":"device","label":"anna")" + std::string(extra) + "}";
}

// Tests edit this text by position: index 5 is the version digit, indexes 1 to 6 are the whole
// "v":1, entry, and index 7 starts "group_id". Changing the opening or adding spaces breaks those
// edits.
std::string richiesta_rientro() {
  return std::string(R"({"v":1,"group_id":"g","address":)") + std::string(kAddress) + R"(,"device":")" +
         std::string(kDevice) + R"(","chiave_vecchia":"k","key_package":"00ff","creata_ms":5,"firma":"f"})";
}

// The written form is longer than the input, so it is read back too: spelling out the defaults
// must give a record equal to the one where they were left out.
TEST(GroupInfo, TheFourRequiredMembersGiveTheDefaultRecord) {
  auto g = parse(kMinimal);
  ASSERT_TRUE(g) << error_text(g);
  EXPECT_TRUE(g->con_amministratori);
  EXPECT_EQ(as_string(serialize_group_info(*g)), kMinimalWritten);
  auto again = parse(kMinimalWritten);
  ASSERT_TRUE(again) << error_text(again);
  EXPECT_EQ(*again, *g);
}

// Builds a record whose members differ from the defaults wherever that matters, for example
// con_amministratori is false because its default is true. Many numbers are distinct, so a reader
// that stored one key's value under another member would break equality. A member added to the
// record needs a value here, or the round trip says little about it. termine is left unset on
// purpose of the comparison: reading drops it, so a nonzero value could not come back equal.
GroupInfo full_group() {
  GroupInfo g;
  g.id = "g1";
  g.name = "Gita";
  AttachmentRef image;
  image.id = "img";
  // 64 hex digits spell 32 bytes, the length the reader asks for; a value of "00" is a single byte
  // and ends in "attesi 32 byte".
  image.key = std::string(64, 'a');
  image.size = 10;
  image.mime = "image/png";
  image.filename = "g.png";
  g.image = image;
  g.link_token = "tok";
  g.link_scade_ms = 9;
  g.link_ingressi = {{"realm:x/aci:1", 3}};
  g.link_rimandate = {{"e", "chi", "", 4}};
  g.link_ritirato_ms = 5;
  g.link_chiuso_per_rimozione_ms = 6;
  g.link_gettone_chiuso = "old";
  g.link_avvisati = {"a"};
  g.aggiungono_solo_amministratori = true;
  g.spostamento = Spostamento{7, 8, true};
  g.epoch = 12;
  auto member = json::from_json<MemberRef>(member_ref(R"(,"display":"Anna")"));
  g.members = {*member};
  g.muted_until_ms = 13;
  g.letto_fino_ms = 14;
  g.pinned = g.archived = g.manual_unread = true;
  g.admins = {"anna"};
  g.uscenti = {"b"};
  g.rimossi = {"c"};
  g.io_amministro = true;
  g.con_amministratori = false;
  g.niente_schermate = true;
  g.schermate_tenute = false;
  g.amministratori_tenuti = AmministratoriTenuti{{"anna", "#niente-schermate"}, true, {"dario"}};
  g.sfrattato = true;
  g.uscito_altrove = true;
  g.prossimo_rinnovo_ms = 15;
  g.non_confermate = {*Uuid::parse(kDevice)};
  g.da_riammettere = true;
  g.chiave_mls_di_prima = "prima";
  g.rientro_da_confermare = true;
  // 255 is the largest value a u8 can hold, so this tests the upper edge; 256 is refused in
  // MalformedInputs.
  g.conferme_respinte = 255;
  g.conferma_all_epoca = 16;
  g.chiavi_superate = {"s"};
  g.richieste_rientro = {*json::from_json<RichiestaRientro>(richiesta_rientro())};
  g.rientro_chiesto_ms = 17;
  g.rientro_chiesto_volte = 2;
  // Copies the request stored in richieste_rientro a few lines above, so that list must be filled
  // first or index 0 does not exist.
  g.rientri_in_attesa = {{g.richieste_rientro[0], 18, 1, true}};
  g.ultimi_rientri = {{*Uuid::parse(kDevice), 19}};
  g.memoria_dal_ms = 20;
  g.seconde_volte = {*Uuid::parse(kDevice)};
  g.miei_dispositivi_tolti = {*Uuid::parse(kDevice)};
  g.dentro_dal_ms = 21;
  g.giro_fermo_all_epoca = 22;
  g.dal_collegamento = true;
  g.dispositivi_contesi = {*Uuid::parse(kDevice)};
  g.mia_foglia = 3;
  g.richiesta_da = "realm:x/aci:2";
  return g;
}

// Equality shows that no value was lost; the second text comparison adds that writing is stable,
// so a record read and saved again yields the same bytes.
TEST(GroupInfo, EveryMemberSurvivesAWriteAndARead) {
  const GroupInfo g = full_group();
  const std::string text = as_string(serialize_group_info(g));
  auto back = parse(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, g);
  EXPECT_EQ(as_string(serialize_group_info(*back)), text);
}

// The key is accepted on input but its value is discarded: 7 goes out as "termine":7, comes back
// as 0, and the next write says 0. That is why the two records are not compared for equality here.
TEST(GroupInfo, TermineIsWrittenButNeverRead) {
  GroupInfo g = *parse(kMinimal);
  g.termine = 7;
  const std::string text = as_string(serialize_group_info(g));
  EXPECT_NE(text.find(R"("termine":7)"), std::string::npos);
  auto back = parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->termine, 0u);
  EXPECT_NE(as_string(serialize_group_info(*back)).find(R"("termine":0)"), std::string::npos);
}

TEST(GroupInfo, DefaultsAndAbsentValues) {
  // The members go last, after a comma already in the base text, so the argument must be non-empty
  // and must not start with a comma. The helper of the same name in MalformedInputs works the
  // other way round.
  auto with = [](std::string_view members) {
    return std::string(R"({"id":"g","name":"n","epoch":1,"members":[],)") + std::string(members) + "}";
  };
  // For optional values an explicit null reads the same as a missing key. The keys are also out of
  // the written order, which object form allows.
  auto g = parse(with(R"("con_amministratori":false,"image":null,"muted_until_ms":null,"link_ingressi":[],)"
                      R"("uscito_altrove":false,"dal_collegamento":false,"link_rimandate":[{"etichetta":"e",)"
                      R"("chi":"c","arrivata_ms":2}])"));
  ASSERT_TRUE(g) << error_text(g);
  EXPECT_FALSE(g->con_amministratori);
  EXPECT_FALSE(g->image);
  EXPECT_FALSE(g->muted_until_ms);
  EXPECT_TRUE(g->link_ingressi.empty());
  // Stops the test before index 0 is used on an empty list.
  ASSERT_EQ(g->link_rimandate.size(), 1u);
  EXPECT_EQ(g->link_rimandate[0].segnaposto, "");
  const std::string text = as_string(serialize_group_info(*g));
  // An empty link_ingressi and these two flags when false are left out on writing, unlike admins
  // or pinned, which appear even when empty or false. segnaposto was absent from the input, reads
  // as an empty string and is then written out.
  EXPECT_EQ(text.find("link_ingressi"), std::string::npos);
  EXPECT_EQ(text.find("uscito_altrove"), std::string::npos);
  EXPECT_EQ(text.find("dal_collegamento"), std::string::npos);
  EXPECT_NE(text.find(R"("segnaposto":"")"), std::string::npos);
}

TEST(GroupInfo, ArrayFormNeedsItsFirstFifteenElements) {
  // Elements follow the written key order with the optional link members included: epoch is the
  // 14th and members the 15th. Those two are required, so nothing before them can be dropped,
  // while everything after them falls back to its default.
  std::string fifteen = R"(["g","n",null,null,null,[],[],null,null,null,[],false,null,1,[]])";
  auto g = parse(fifteen);
  ASSERT_TRUE(g) << error_text(g);
  EXPECT_EQ(as_string(serialize_group_info(*g)), kMinimalWritten);

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The reported length is the zero-based index of the first required element that is absent, not
  // always the number supplied. ["g","n"] has two elements but reports 13, because indexes 2 to 12
  // have defaults and epoch at index 13 does not.
  const Case cases[] = {
      {"[]", "invalid length 0, expected struct GroupInfo with 52 elements"},
      {R"(["g"])", "invalid length 1, expected struct GroupInfo with 52 elements"},
      {R"(["g","n"])", "invalid length 13, expected struct GroupInfo with 52 elements"},
      {R"(["g","n",null,null,null,[],[],null,null,null,[],false,null])",
       "invalid length 13, expected struct GroupInfo with 52 elements"},
      {R"(["g","n",null,null,null,[],[],null,null,null,[],false,null,1])",
       "invalid length 14, expected struct GroupInfo with 52 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(parse(c.text)), c.error) << c.text;
}

TEST(GroupInfo, MalformedInputs) {
  // Appends after the complete set of required keys, so each argument starts with its own comma
  // and the failure comes from the added member alone.
  auto with = [](std::string_view members) {
    return std::string(R"({"id":"g","name":"n","epoch":1,"members":[])") + std::string(members) + "}";
  };
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Having a default covers a missing key only: null for letto_fino_ms, admins or pinned is a type
  // error. When several keys are missing, the earliest in record order is named, so a text without
  // name and members reports name. Numbers are checked against the width of their member, so 256
  // fails as u8 and 4294967296, which is 2^32, fails as u32. An empty spostamento array reports
  // length 1 because its first element is optional and dal_ms at index 1 is not.
  const Case cases[] = {
      {R"({"name":"n","epoch":1,"members":[]})", "missing field `id`"},
      {R"({"id":"g","epoch":1})", "missing field `name`"},
      {R"({"id":"g","name":"n","members":[]})", "missing field `epoch`"},
      {R"({"id":"g","name":"n","epoch":1})", "missing field `members`"},
      {with(R"(,"id":"h")"), "duplicate field `id`"},
      {with(R"(,"letto_fino_ms":null)"), "invalid type: null, expected u64"},
      {with(R"(,"admins":null)"), "invalid type: null, expected a sequence"},
      {with(R"(,"pinned":null)"), "invalid type: null, expected a boolean"},
      {with(R"(,"conferme_respinte":256)"), "invalid value: integer `256`, expected u8"},
      {with(R"(,"rientro_chiesto_volte":-1)"), "invalid value: integer `-1`, expected u8"},
      {R"({"id":"g","name":"n","epoch":-1,"members":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"g","name":"n","epoch":1.5,"members":[]})", "invalid type: floating point `1.5`, expected u64"},
      {with(R"(,"seconde_volte":["x"])"), "UUID parsing failed: invalid length 1"},
      {with(R"(,"image":{"id":"i","key":"00","plaintext_digest":"00","size":1,"mime":"a","filename":"f"})"),
       "attesi 32 byte"},
      {with(R"(,"link_ingressi":[{"chi":"c"}])"), "missing field `quando_ms`"},
      {with(R"(,"link_ingressi":[[]])"), "invalid length 0, expected struct IngressoDalLink with 2 elements"},
      {with(R"(,"link_ingressi":[["c"]])"), "invalid length 1, expected struct IngressoDalLink with 2 elements"},
      {with(R"(,"link_rimandate":[["e","c",""]])"),
       "invalid length 3, expected struct RichiestaRimandata with 4 elements"},
      {with(R"(,"link_rimandate":[{"etichetta":"e","chi":"c","segnaposto":null,"arrivata_ms":1}])"),
       "invalid type: null, expected a string"},
      {with(R"(,"link_rimandate":[{"etichetta":"e","etichetta":"e"}])"), "duplicate field `etichetta`"},
      {with(R"(,"spostamento":{"chiusa":true})"), "missing field `dal_ms`"},
      {with(R"(,"spostamento":[])"), "invalid length 1, expected struct Spostamento with 3 elements"},
      {with(R"(,"spostamento":{"dal_ms":1,"dichiarati":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {with(R"(,"members":[])"), "duplicate field `members`"},
      {R"("g")", "invalid type: string \"g\", expected struct GroupInfo"},
      {std::string(kMinimal) + " x", "trailing characters"},
  };
  // Compares the message without its position, so these cases need no column numbers; the text is
  // printed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(error_message(parse(c.text)), c.error) << c.text;
}

// Columns count from 1. The text up to and including "pinned": takes 53 characters, so column 54
// is the offending 1 itself.
TEST(GroupInfo, AMemberErrorCarriesItsPosition) {
  EXPECT_EQ(error_text(parse(R"({"id":"g","name":"n","epoch":1,"members":[],"pinned":1})")),
            "invalid type: integer `1`, expected a boolean at line 1 column 54");
}

// null in first place means no value and the missing third element means false. On writing, the
// empty first member disappears while chiusa stays, so the object has two keys.
TEST(GroupInfo, SpostamentoReadsWithItsDefaults) {
  auto s = json::from_json<Spostamento>(R"([null,5])");
  ASSERT_TRUE(s) << error_text(s);
  EXPECT_EQ(*s, (Spostamento{std::nullopt, 5, false}));
  EXPECT_EQ(json::to_json(*s), R"({"dal_ms":5,"chiusa":false})");
}

TEST(MemberRef, RequiredMembersAndArrayForm) {
  auto m = json::from_json<MemberRef>(member_ref());
  ASSERT_TRUE(m) << error_text(m);
  EXPECT_FALSE(m->identity);
  EXPECT_EQ(json::to_json(*m), member_ref());

  const std::string address(kAddress);
  const std::string device = "\"" + std::string(kDevice) + "\"";
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Offsets come from one call of the builder and are applied to another; that works because each
  // call returns the same text. The searched string "device", with its comma is 9 characters and
  // matches the role value only, since the key of the same name is followed by a colon. The label
  // entry with its leading comma is 15. Two array elements report length 4: identity and
  // access_key may be absent, role at index 4 may not.
  const Case cases[] = {
      {"[" + address + "," + device + "]", "invalid length 4, expected struct MemberRef with 8 elements"},
      {"[" + address + "," + device + ",null,null,\"device\"]",
       "invalid length 5, expected struct MemberRef with 8 elements"},
      {"[" + address + "," + device + ",null,null,\"device\",\"l\"]", "ok"},
      {member_ref().replace(member_ref().find(R"(,"label":"anna")"), 15, ""), "missing field `label`"},
      {member_ref().replace(member_ref().find("\"device\","), 9, "\"robot\","),
       "unknown variant `robot`, expected `device` or `archive`"},
      {member_ref().replace(member_ref().find("\"device\","), 9, R"({"device":true},)"),
       "invalid type: boolean `true`, expected unit"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<MemberRef>(c.text)), c.error) << c.text;

  auto archive = json::from_json<MemberRef>(member_ref().replace(member_ref().find("\"device\","), 9, "\"archive\","));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->role, MemberRole::Archive);
  // A role may also be an object with the variant as key, provided its value is null; the same
  // shape with true is refused above.
  auto object_role =
      json::from_json<MemberRef>(member_ref().replace(member_ref().find("\"device\","), 9, R"({"device":null},)"));
  ASSERT_TRUE(object_role) << error_text(object_role);
  EXPECT_EQ(object_role->role, MemberRole::Device);
}

TEST(RichiestaRientro, AllEightMembersAreRequired) {
  auto r = json::from_json<RichiestaRientro>(richiesta_rientro());
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(json::to_json(*r), richiesta_rientro());
  // Index 5 is the version digit. Reading accepts a version other than 1 and keeps it, so a caller
  // that supports only certain versions has to check v itself.
  auto v2 = json::from_json<RichiestaRientro>(std::string(richiesta_rientro()).replace(5, 1, "2"));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->v, 2);

  const std::string base = richiesta_rientro();
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Each edit spoils one member of a valid text. The entry "creata_ms":5 is 13 characters, so the
  // replacement leaves the following comma in place. The array stops after seven elements, and the
  // absent signature member firma at index 7 gives length 7.
  const Case cases[] = {
      {std::string(base).replace(1, 6, ""), "missing field `v`"},
      {std::string(base).replace(5, 1, "256"), "invalid value: integer `256`, expected u8"},
      {std::string(base).replace(base.find("\"creata_ms\":5"), 13, "\"creata_ms\":-1"),
       "invalid value: integer `-1`, expected u64"},
      {std::string(base).replace(base.find("\"creata_ms\":5"), 13, "\"creata_ms\":1.5"),
       "invalid type: floating point `1.5`, expected u64"},
      {"[1,\"g\"," + std::string(kAddress) + ",\"" + std::string(kDevice) + "\",\"k\",\"p\",5]",
       "invalid length 7, expected struct RichiestaRientro with 8 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(json::from_json<RichiestaRientro>(c.text)), c.error) << c.text;
  }
  auto array = json::from_json<RichiestaRientro>("[1,\"g\"," + std::string(kAddress) + ",\"" + std::string(kDevice) +
                                                 "\",\"k\",\"00ff\",5,\"f\"]");
  ASSERT_TRUE(array) << error_text(array);
  EXPECT_EQ(*array, *r);
}

TEST(RichiestaRientro, TheVersionKeyMatchesOnlyItsExactText) {
  const std::string base = richiesta_rientro();
  // Cuts off {"v":1, which is 7 characters, leaving the other members and the closing brace.
  const std::string rest = base.substr(7);
  // Drops the closing brace and puts v at the end: reading ignores key order, and writing moves v
  // back to the front.
  auto last = json::from_json<RichiestaRientro>("{" + rest.substr(0, rest.size() - 1) + R"(,"v":1})");
  ASSERT_TRUE(last) << error_text(last);
  EXPECT_EQ(json::to_json(*last), base);
  // "V" counts as an unknown key and is skipped, so its 9 neither replaces the real version nor
  // clashes with it as a duplicate. Without the lowercase key, the last check finds v missing.
  auto upper = json::from_json<RichiestaRientro>(R"({"V":9,)" + base.substr(1));
  ASSERT_TRUE(upper) << error_text(upper);
  EXPECT_EQ(upper->v, 1);
  EXPECT_EQ(error_message(json::from_json<RichiestaRientro>(R"({"V":1,)" + rest)), "missing field `v`");
}

TEST(RientroInAttesa, SoloSchedaDefaultsToFalse) {
  const std::string req = richiesta_rientro();
  // Three elements suffice because the fourth has a default, yet the writer puts solo_scheda out
  // even when false. With two elements, posto at index 2 is absent and the error says length 2.
  auto three = json::from_json<RientroInAttesa>("[" + req + ",1,2]");
  ASSERT_TRUE(three) << error_text(three);
  EXPECT_FALSE(three->solo_scheda);
  EXPECT_EQ(json::to_json(*three), R"({"richiesta":)" + req + R"(,"arrivata_ms":1,"posto":2,"solo_scheda":false})");
  struct Case {
    std::string text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"richiesta":)" + req + R"(,"arrivata_ms":1,"posto":2,"solo_scheda":null})",
       "invalid type: null, expected a boolean"},
      {R"({"richiesta":)" + req + R"(,"arrivata_ms":1,"posto":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"richiesta":)" + req + R"(,"posto":1})", "missing field `arrivata_ms`"},
      {"[" + req + ",1]", "invalid length 2, expected struct RientroInAttesa with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<RientroInAttesa>(c.text)), c.error) << c.text;
}

// Reading from a parsed tree goes through from_value rather than from_json, so element errors are
// checked here as well: "x" fails on UUID length, while the number 5 fails earlier, on its type.
TEST(UltimoRientro, ReadsFromAParsedValue) {
  auto tree = json::parse_value(R"([{"device":"11111111-2222-3333-4444-555555555555","quando_ms":3}])");
  ASSERT_TRUE(tree);
  auto list = json::from_value<std::vector<UltimoRientro>>(*tree, json::ValueForm::Parsed);
  ASSERT_TRUE(list) << error_text(list);
  EXPECT_EQ(list->at(0).quando_ms, 3u);
  auto bad = json::parse_value(R"([{"device":"x","quando_ms":3}])");
  EXPECT_EQ(error_message(json::from_value<std::vector<UltimoRientro>>(*bad, json::ValueForm::Parsed)),
            "UUID parsing failed: invalid length 1");
  auto number = json::parse_value(R"([5])");
  EXPECT_EQ(error_message(json::from_value<std::vector<Uuid>>(*number, json::ValueForm::Parsed)),
            "invalid type: integer `5`, expected a formatted UUID string");
}

// Uses the fully populated record so that nested records, lists and optional members also pass
// through the tree, and must equal what the text came from.
TEST(GroupInfo, ReadsFromAParsedValueAsFromText) {
  const std::string text = as_string(serialize_group_info(full_group()));
  auto tree = json::parse_value(text);
  ASSERT_TRUE(tree);
  auto g = json::from_value<GroupInfo>(*tree, json::ValueForm::Parsed);
  ASSERT_TRUE(g) << error_text(g);
  EXPECT_EQ(*g, full_group());
}

}  // namespace
}  // namespace qv::protocol
