/*
 * Tests the JSON forms of InSospeso, of the AttoCatena records it can hold and of
 * IscrizioniAiCustodi. For each type the written text is compared with a literal and read back,
 * and a table pairs malformed texts with exact error messages. The builders act and minimal give
 * values, act_text and kMinimalText the matching texts, so a change to a type has to be made on
 * both sides. One more test looks for a seed in freed memory after a write and a read.
 */
#include "qv/protocol/fiducia/in_sospeso.hpp"

#include <gtest/gtest.h>

#include <string>

#include "freed_memory.hpp"
#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

// Serves as input and as expected output, so its members must stand in the writer's order.
constexpr std::string_view kAddress = R"({"realm":{"kind":"public"},"aci":"0123abcd-4567-89ef-0123-456789abcdef"})";

std::string hex_of(char c, std::size_t n) { return std::string(n, c); }

// Filled fields get a byte with two equal hex digits, so their text is one digit repeated: 32
// bytes of 0x22 print as 64 times the digit 2. The earlier signatures are optional, and
// zero-filled ones still count as present.
AttoCatena act(bool with_previous) {
  AttoCatena a;
  a.address = *json::from_json<IdentityAddress>(kAddress);
  a.numero = 2;
  a.precedente = hex_of('1', 64);
  a.specie = 2;
  a.chiave.verifying.fill(0x22);
  a.chiave.dh.fill(0x33);
  a.riserva.fill(0x44);
  a.at_ms = 9;
  if (with_previous) {
    a.firma_chiave_prima = Sig64{};
    a.firma_riserva_prima = Sig64{};
  }
  a.firma_chiave.fill(0x55);
  a.firma_riserva.fill(0x66);
  return a;
}

std::string act_text(bool with_previous) {
  std::string out = std::string(R"({"address":)") + std::string(kAddress) + R"(,"numero":2,"precedente":")" +
                    hex_of('1', 64) + R"(","specie":2,"chiave":{"verifying":")" + hex_of('2', 64) +
                    R"(","dh":")" + hex_of('3', 64) + R"("},"riserva":")" + hex_of('4', 64) + R"(","at_ms":9)";
  // The optional signatures sit between at_ms and firma_chiave and are left out altogether when
  // absent, not written as null.
  if (with_previous) {
    out += R"(,"firma_chiave_prima":")" + hex_of('0', 128) + R"(","firma_riserva_prima":")" + hex_of('0', 128) + "\"";
  }
  return out + R"(,"firma_chiave":")" + hex_of('5', 128) + R"(","firma_riserva":")" + hex_of('6', 128) + "\"}";
}

TEST(AttoCatena, GoldenFormsBothWays) {
  for (bool with_previous : {false, true}) {
    const AttoCatena a = act(with_previous);
    EXPECT_EQ(json::to_json(a), act_text(with_previous));
    auto back = json::from_json<AttoCatena>(act_text(with_previous));
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(*back, a);
  }
}

TEST(AttoCatena, MalformedInputs) {
  const std::string base = act_text(false);
  const std::string address(kAddress);
  // The array form with the first seven of eleven elements. Positions 7 and 8, counted from zero,
  // are the optional signatures and may be missing, so reading fails at position 9, firma_chiave.
  // Hence the error says 9 here and also with a null added.
  const std::string array7 = "[" + address + R"(,2,"p",2,{"verifying":")" + hex_of('2', 64) + R"(","dh":")" +
                             hex_of('3', 64) + R"("},")" + hex_of('4', 64) + R"(",9])";
  struct Case {
    std::string text;
    std::string_view error;
  };
  // The reader takes specie 7 but not 300, which does not fit a u8, and ignores an unknown member.
  // The shortened hex strings lose one byte each: 126 digits are 63 bytes, 62 digits are 31.
  const Case cases[] = {
      {std::string(base).replace(base.find(R"("specie":2)"), 10, R"("specie":300)"),
       "invalid value: integer `300`, expected u8"},
      {std::string(base).replace(base.find(R"("specie":2)"), 10, R"("specie":7)"), "ok"},
      {std::string(base).replace(base.find(R"("specie":2)"), 10, R"("specie":2,"nuovo":1)"), "ok"},
      {std::string(base).replace(base.find(hex_of('5', 128)), 128, hex_of('5', 126)), "attesi 64 byte"},
      {std::string(base).replace(base.find(hex_of('4', 64)), 64, hex_of('4', 62)), "attesi 32 byte"},
      {std::string(base).replace(base.find(R"(,"firma_chiave")"), 0, R"(,"firma_chiave_prima":null)"), "ok"},
      {array7, "invalid length 9, expected struct AttoCatena with 11 elements"},
      {array7.substr(0, array7.size() - 1) + ",null]", "invalid length 9, expected struct AttoCatena with 11 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<AttoCatena>(c.text)), c.error) << c.text;
}

// Sets the six required members and leaves the other eight at their defaults, which the writer
// omits.
InSospeso minimal() {
  InSospeso p;
  p.signing_seed = SecretString(64, 'a');
  p.dh_secret = SecretString(64, 'b');
  p.richiesta = R"({"at_ms":1})";
  p.pubblica_accesso = true;
  p.firmata = SecretString(64, 'c');
  p.ultima = "0d0d";
  return p;
}

const std::string kMinimalText = R"({"signing_seed":")" + hex_of('a', 64) + R"(","dh_secret":")" + hex_of('b', 64) +
                                 R"(","richiesta":"{\"at_ms\":1}","pubblica_accesso":true,"firmata":")" +
                                 hex_of('c', 64) + R"(","ultima":"0d0d"})";

std::string written(const InSospeso& p) {
  auto bytes = serialize_in_sospeso(p);
  return std::string(bytes.begin(), bytes.end());
}

json::Result<InSospeso> parse(std::string_view text) { return parse_in_sospeso(as_bytes(text)); }

TEST(InSospeso, SixMembersWrittenAndReadInBothForms) {
  EXPECT_EQ(written(minimal()), kMinimalText);
  auto back = parse(kMinimalText);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, minimal());
  // Six elements are enough in the array form, because the eight that follow can be left out.
  auto array = parse(R"([")" + hex_of('a', 64) + R"(",")" + hex_of('b', 64) + R"(","{\"at_ms\":1}",true,")" +
                     hex_of('c', 64) + R"(","0d0d"])");
  ASSERT_TRUE(array) << error_text(array);
  EXPECT_EQ(*array, minimal());
}

TEST(InSospeso, EveryMemberSurvivesAWriteAndARead) {
  InSospeso p = minimal();
  p.account_seed = SecretString(64, 'e');
  p.account_dh = SecretString(64, 'f');
  p.col_foglio = true;
  p.sessione = SecretString(64, '9');
  p.custodi_nuovi = std::vector<Iscrizione>{{1, 2, "p", false}};
  // An empty list differs from an absent one: it has to be written as [] and read back as present.
  p.custodi_vecchi = std::vector<Iscrizione>{};
  p.testa_ruotata = TestaCatena{3, {}};
  p.atti_ruotati = std::vector<AttoCatena>{act(true)};
  const std::string text = written(p);
  EXPECT_NE(text.find(R"("col_foglio":true,)"), std::string::npos);
  EXPECT_NE(text.find(R"("custodi_vecchi":[],)"), std::string::npos);
  auto back = parse(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, p);
  EXPECT_EQ(written(*back), text);
}

TEST(InSospeso, MalformedInputs) {
  auto with = [](std::string_view extra) {
    return kMinimalText.substr(0, kMinimalText.size() - 1) + std::string(extra) + "}";
  };
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Null stands for absent in the optional members, but col_foglio is a plain boolean and refuses
  // it. Unlike AttoCatena, this type refuses unknown members. The five-element array stops at
  // position 5, which is ultima, the last required member.
  const Case cases[] = {
      {with(R"(,"col_foglio":false)"), "ok"},
      {with(R"(,"account_seed":null,"sessione":null,"testa_ruotata":null,"atti_ruotati":null)"), "ok"},
      {with(R"(,"col_foglio":null)"), "invalid type: null, expected a boolean"},
      {with(R"(,"altro":1)"),
       "unknown field `altro`, expected one of `signing_seed`, `dh_secret`, `richiesta`, `pubblica_accesso`, "
       "`firmata`, `ultima`, `account_seed`, `account_dh`, `col_foglio`, `sessione`, `custodi_nuovi`, "
       "`custodi_vecchi`, `testa_ruotata`, `atti_ruotati`"},
      {with(R"(,"ultima":"00")"), "duplicate field `ultima`"},
      {R"({"dh_secret":"","richiesta":"","pubblica_accesso":true,"firmata":"","ultima":""})",
       "missing field `signing_seed`"},
      {R"({"signing_seed":"","dh_secret":"","richiesta":"","pubblica_accesso":true,"firmata":""})",
       "missing field `ultima`"},
      {R"(["a","b","r",true,"f"])", "invalid length 5, expected struct InSospeso with 14 elements"},
      {with(R"(,"testa_ruotata":{"numero":1,"hash":"00"})"), "hash lungo 32 byte"},
      {with(R"(,"custodi_nuovi":[[1,2,"p"]])"), "invalid length 3, expected struct Iscrizione with 4 elements"},
      {kMinimalText + " ,", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(parse(c.text)), c.error) << c.text;
}

TEST(InSospeso, LeavesNoCopyOfItsSeedsInFreedMemory) {
  // The 600 characters are too long for a short-string buffer, so copies live on the heap. The
  // seed is built before the watched call, so its own growth stays outside.
  std::string seed;
  for (int i = 0; i < 100; ++i) seed += "c0ffee";
  InSospeso p = minimal();
  p.signing_seed = SecretString(seed.begin(), seed.end());
  p.ultima = SecretString(seed.begin(), seed.end());
  // Four acts of about a thousand characters each are written after the seed. An output buffer
  // that has to grow then moves with the seed already in it, and an old block freed without wiping
  // would hold the marker.
  p.atti_ruotati = std::vector<AttoCatena>(4, act(true));
  const std::string marker = seed.substr(0, 40);
  auto back = collaudo::watched_round_trip(
      marker, [&] { return serialize_in_sospeso(p); }, [](const SecretBytes& text) { return parse_in_sospeso(text); });
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, p);
}

TEST(IscrizioniAiCustodi, GoldenFormsAndDefaults) {
  const IscrizioniAiCustodi empty;
  EXPECT_EQ(serialize_iscrizioni_ai_custodi(empty), R"({"attuali":[],"da_ritirare":[]})");
  // Both lists default to empty, in the object form as well as the array form, where trailing
  // elements may be missing.
  for (std::string_view text : {"{}", "[]", " [ [ ] ] "}) {
    auto r = parse_iscrizioni_ai_custodi(text);
    ASSERT_TRUE(r) << text << error_text(r);
    EXPECT_EQ(*r, empty);
  }
  IscrizioniAiCustodi one;
  one.attuali = {{3, 1, "p", true}};
  one.da_ritirare = {{0, 255, "q", false}};
  const std::string text = serialize_iscrizioni_ai_custodi(one);
  EXPECT_EQ(text,
            R"({"attuali":[{"custode":3,"assetto":1,"pseudonimo":"p","derivata":true}],)"
            R"("da_ritirare":[{"custode":0,"assetto":255,"pseudonimo":"q","derivata":false}]})");
  auto back = parse_iscrizioni_ai_custodi(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, one);
  EXPECT_EQ(serialize_iscrizioni_ai_custodi(*back), text);
  auto array = parse_iscrizioni_ai_custodi(R"({"attuali":[[3,1,"p",true]],"da_ritirare":[[0,255,"q",false]]})");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, one);
}

TEST(IscrizioniAiCustodi, MalformedInputs) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The lists may be missing but not null. custode is a u8, so 256 and -1 both fall outside 0 to
  // 255. The entry with custode twice also lacks three members, yet the duplicate is reported, as
  // it is met before the end of the entry.
  const Case cases[] = {
      {R"({"attuali":null})", "invalid type: null, expected a sequence"},
      {R"({"attuali":{}})", "invalid type: map, expected a sequence"},
      {R"({"attuali":[],"attuali":[]})", "duplicate field `attuali`"},
      {R"({"attuali":[["x"]]})", "invalid type: string \"x\", expected u8"},
      {R"({"attuali":[[1,2,"p"]]})", "invalid length 3, expected struct Iscrizione with 4 elements"},
      {R"({"attuali":[{"custode":256,"assetto":0,"pseudonimo":"p","derivata":true}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"attuali":[{"custode":-1,"assetto":0,"pseudonimo":"p","derivata":true}]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"attuali":[{"custode":1,"assetto":0,"pseudonimo":"p","derivata":1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"attuali":[{"custode":1,"assetto":0,"derivata":true}]})", "missing field `pseudonimo`"},
      {R"({"attuali":[{"custode":1,"custode":0}]})", "duplicate field `custode`"},
      {R"({} {})", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(parse_iscrizioni_ai_custodi(c.text)), c.error) << c.text;
}

}  // namespace
}  // namespace qv::protocol
