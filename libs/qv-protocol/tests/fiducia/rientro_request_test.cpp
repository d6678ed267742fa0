/*
 * Checks how the proof of a return and the whole request are written to JSON and read back, and
 * which texts are refused with which message. Fixtures come in pairs, one building a value and the
 * other spelling the same data as text, so a change to one side has to be made on the other too.
 * The written text is compared with the golden text, and reordered, array-form and damaged
 * variants are then given to the reader.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/fiducia/rientro.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

using test::bytes32;
using test::bytes64;
using test::hex_run;
using test::kDevice;
using test::uuid;

// Sixty-four repetitions of one byte give 128 hex digits, the same signatures that bytes64(0xa1)
// and bytes64(0xb2) hold in the values below.
const std::string kSigA = hex_run("a1", 64);
const std::string kSigB = hex_run("b2", 64);

// The raw string stops inside the quotes of firma, so the signature is spliced between them; the
// members stand in the order of the initialisers in recupero().
std::string buono_json() {
  return R"({"custode":1,"pseudonimo":"ps","scopo":"Valutazione","scade_ms":9,"sessione":"s","firma":")" + kSigA +
         R"("})";
}
std::string cofirma_json() { return R"({"device":")" + kDevice + R"(","firma":")" + kSigB + R"("})"; }

// The inner braces hold the buono with its own signature a1. The b2 signature after them belongs
// to the proof itself, which is why the JSON has one firma inside buono and another beside it.
ProvaDelRientro recupero() {
  return {ProvaDelRientro::Recupero{{1, "ps", ScopoBuono::Valutazione, 9, "s", bytes64(0xa1)}, bytes64(0xb2)}};
}
ProvaDelRientro dispositivo() { return {ProvaDelRientro::Dispositivo{{uuid(kDevice), bytes64(0xb2)}}}; }

TEST(ProvaDelRientro, WrittenTagFirstAndReadWhereverTheTagStands) {
  const std::string rec = R"({"via":"recupero","buono":)" + buono_json() + R"(,"firma":")" + kSigB + R"("})";
  const std::string dis = R"({"via":"dispositivo","cofirma":)" + cofirma_json() + "}";
  test::expect_reads_as(rec, recupero(), rec);
  test::expect_reads_as(dis, dispositivo(), dis);
  // Here firma comes before the tag, so the reader meets a member before it knows the variant; the
  // rewritten text has the tag first again.
  test::expect_reads_as(R"({"firma":")" + kSigB + R"(","via":"recupero","buono":)" + buono_json() + "}", recupero(),
                        rec);
  test::expect_reads_as(R"(["dispositivo",)" + cofirma_json() + "]", dispositivo(), dis);
  test::expect_reads_as(R"(["recupero",)" + buono_json() + R"(,")" + kSigB + R"("])", recupero(), rec);
}

TEST(ProvaDelRientro, MalformedInputs) {
  const std::string buono_senza_sessione =
      R"({"custode":1,"pseudonimo":"ps","scopo":"Valutazione","scade_ms":9,"firma":")" + kSigA + R"("})";
  // Messages are matched word for word. An unknown tag wins over missing members, as "Recupero"
  // alone shows, and the count in the array error leaves the tag out: two elements, tag and buono,
  // are reported as length 1 of 2.
  const test::Malformed cases[] = {
      {R"({"via":"Recupero"})", "unknown variant `Recupero`, expected `recupero` or `dispositivo`"},
      {R"({"via":"foglio","cofirma":{}})", "unknown variant `foglio`, expected `recupero` or `dispositivo`"},
      {R"({"via":"dispositivo"})", "missing field `cofirma`"},
      {R"({"buono":)" + buono_json() + R"(,"firma":")" + kSigB + R"("})", "missing field `via`"},
      {R"({"via":"dispositivo","via":"dispositivo","cofirma":)" + cofirma_json() + "}", "duplicate field `via`"},
      {R"({"via":"recupero","firma":")" + kSigB + R"("})", "missing field `buono`"},
      {R"({"via":"recupero","buono":)" + buono_json() + "}", "missing field `firma`"},
      {R"({"via":"recupero","buono":)" + buono_senza_sessione + R"(,"firma":")" + kSigB + R"("})",
       "missing field `sessione`"},
      {R"({"via":"recupero","buono":)" + buono_json() + R"(,"firma":")" + hex_run("b2", 63) + R"("})",
       "attesi 64 byte"},
      {R"(["recupero",)" + buono_json() + "]", "invalid length 1, expected struct variant ProvaDelRientro::Recupero with 2 elements"},
      {"[]", "missing field `via`"},
      {R"("recupero")", "invalid type: string \"recupero\", expected internally tagged enum ProvaDelRientro"},
      {"null", "invalid type: null, expected internally tagged enum ProvaDelRientro"},
  };
  for (const auto& c : cases) test::expect_fails<ProvaDelRientro>(c);
}

// Both lists of one-time keys and the rotation stay at their defaults, which request_json()
// mirrors with [] twice and no rotation member. The other values must agree with that text member
// by member.
RientroRequest sample_request() {
  RientroRequest r;
  r.address = test::sample_address();
  r.elenco.address = test::sample_address();
  r.elenco.epoch = 3;
  r.elenco.devices = {{uuid(kDevice), test::sample_identity(), "telefono", 5, std::nullopt, 0, 0}};
  r.elenco.issued_at_ms = 6;
  r.elenco.signature = bytes64(0xc3);
  r.device = uuid(kDevice);
  r.identity = test::sample_identity();
  r.signed_prekey = {7, bytes32(0x11), bytes64(0x12)};
  r.kem_last_resort = {8, Bytes{0x01, 0x02}, bytes64(0x13), true};
  r.prova = dispositivo();
  r.at_ms = 1700000000000;
  r.firma = bytes64(0xd4);
  return r;
}

std::string request_json(std::string_view kem_one_time = "[]", std::string_view one_time = "[]") {
  return R"({"address":)" + test::address_json() + R"(,"elenco":{"address":)" + test::address_json() +
         R"(,"epoch":3,"devices":[{"id":")" + kDevice + R"(","identity":)" + test::identity_json() +
         R"(,"name":"telefono","added_at_ms":5,"revoked_at_ms":null,"specie":0,"capacita":0}],"issued_at_ms":6,)"
         R"("signature":")" +
         hex_run("c3", 64) + R"("},"device":")" + kDevice + R"(","identity":)" + test::identity_json() +
         R"(,"signed_prekey":{"id":7,"public":")" + hex_run("11", 32) + R"(","signature":")" + hex_run("12", 64) +
         R"("},"kem_last_resort":{"id":8,"public":"0102","signature":")" + hex_run("13", 64) +
         R"(","last_resort":true},"kem_one_time":)" + std::string(kem_one_time) +
         R"(,"one_time_prekeys":)" + std::string(one_time) + R"(,"prova":{"via":"dispositivo","cofirma":)" +
         cofirma_json() + R"(},"at_ms":1700000000000,"firma":")" + hex_run("d4", 64) + R"("})";
}

TEST(RientroRequest, WithoutRotationWritesNoRotationMember) {
  const auto r = sample_request();
  const std::string golden = request_json();
  EXPECT_EQ(serialize_rientro_request(r), golden);
  auto back = parse_rientro_request(golden);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, r);
  EXPECT_EQ(serialize_rientro_request(*back), golden);

  std::string with_null = golden;
  // The position size() - 1 is the closing brace, so the null member lands last inside the object.
  // It must read the same as an absent one and vanish when written.
  with_null.insert(with_null.size() - 1, R"(,"rotazione":null)");
  test::expect_reads_as(with_null, r, golden);
  test::expect_reads_as(" " + golden + "\n", r, golden);
}

TEST(RientroRequest, ListsAndRotationTravel) {
  auto r = sample_request();
  r.kem_one_time = {{9, Bytes{0xff}, bytes64(0x14), false}};
  r.one_time_prekeys = {{10, bytes32(0x15)}};
  r.prova = recupero();
  r.rotazione = RotazioneDelRientro{};
  r.rotazione->atto.address = test::sample_address();
  // Both earlier signatures, so that the array form below leaves no member out.
  r.rotazione->atto.firma_chiave_prima = bytes64(0x16);
  r.rotazione->atto.firma_riserva_prima = bytes64(0x17);
  r.rotazione->deposito = "dep";
  r.rotazione->custodi = CustodiDellaRotazione{"t", 2};
  const auto text = serialize_rientro_request(r);
  EXPECT_NE(text.find(R"(,"prova":{"via":"recupero","buono":)"), std::string::npos) << text;
  // The three closing braces end custodi, the rotation and the request, which pins the rotation as
  // the last member of the request and custodi as the last of the rotation.
  EXPECT_NE(text.find(R"(,"deposito":"dep","custodi":{"tentativo":"t","assetto":2}}})"), std::string::npos)
      << text;
  auto back = parse_rientro_request(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, r);

  // The array form: eleven elements, or twelve with the rotation.
  const auto array = test::array_form(text);
  auto from_array = parse_rientro_request(array);
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_array, r);
  const auto without = test::array_form(request_json());
  test::expect_reads_as(without, sample_request(), request_json());
}

TEST(RientroRequest, MalformedInputs) {
  const std::string golden = request_json();
  // Cuts a member out of the golden text together with one comma. Normally that is the comma after
  // it; when a closing brace follows, the comma before it goes instead, so "a":1,"b":2} without b
  // becomes "a":1}. The value is part of the search, which keeps the outer firma apart from the
  // one in cofirma.
  auto without = [&](std::string_view member, std::string_view value) {
    std::string text = golden;
    const std::string piece = "\"" + std::string(member) + "\":" + std::string(value);
    const auto at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    const bool last = text[at + piece.size()] == '}';
    text.erase(last ? at - 1 : at, piece.size() + 1);
    return text;
  };
  // Changes the first occurrence. A piece that is not in the text makes std::string::replace throw
  // std::out_of_range, so a stale case cannot pass unnoticed.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = golden;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string eleven = test::array_form(golden);
  // The last case cuts the array at its last comma, which drops firma, whose hex holds no comma.
  // Ten elements remain, and the message asks for 12 although 11 are accepted when there is no
  // rotation.
  const test::Malformed cases[] = {
      {without("kem_one_time", "[]"), "missing field `kem_one_time`"},
      {without("one_time_prekeys", "[]"), "missing field `one_time_prekeys`"},
      {without("at_ms", "1700000000000"), "missing field `at_ms`"},
      {without("firma", "\"" + hex_run("d4", 64) + "\""), "missing field `firma`"},
      {replaced(R"("via":"dispositivo")", R"("via":"altro")"),
       "unknown variant `altro`, expected `recupero` or `dispositivo`"},
      {replaced(hex_run("d4", 64), hex_run("d4", 63)), "attesi 64 byte"},
      {replaced(R"("kem_one_time":[])", R"("kem_one_time":null)"), "invalid type: null, expected a sequence"},
      {replaced(R"("at_ms":1700000000000)", R"("at_ms":-1)"), "invalid value: integer `-1`, expected u64"},
      {golden + "x", "trailing characters"},
      {eleven.substr(0, eleven.rfind(',')) + "]",
       "invalid length 10, expected struct RientroRequest with 12 elements"},
  };
  for (const auto& c : cases) {
    auto got = parse_rientro_request(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace qv::protocol
