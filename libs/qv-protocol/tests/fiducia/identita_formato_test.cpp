/*
 * Feeds the two layers of the signed name list format with hand-made bytes and checks the decoded
 * value or the exact error text. The outer frame is a format byte, a four-byte body length, the
 * body, a signature count and the signatures. The body is a run of records, each with a tag, a
 * length and a value, read by decode_name_list_body. The two readers are tested apart, so a body
 * here needs no frame and a frame may hold a body that would not decode. The cases also fix which
 * error comes first when input is wrong in more than one way.
 */
#include <gtest/gtest.h>

#include "fiducia/identita_corpo.hpp"
#include "name_list_builder.hpp"
#include "qv/crypto/cursor.hpp"

namespace qv::protocol {
namespace {

using test::Record;

// Uses both a built-in delegation kind and another one with a longer value of 48 bytes, so a round
// trip covers both variants and values of different lengths.
ElencoDeiNomi sample_list() {
  ElencoDeiNomi list;
  list.versione = 7;
  list.emesso = 1000;
  list.scade = 2000;
  list.nomi_di_servizio = {"a.example.invalid", "b.example.invalid"};
  list.nomi_delle_macchine = {"m1.example.invalid"};
  list.deleghe = {{TipoDelega::spki_sha256(), Bytes(32, 0xaa), "principale", 1000, 1500},
                  {TipoDelega::altro("spki-sha384"), Bytes(48, 0xbb), "riserva", 1000, 1600}};
  list.revoche = {{TipoDelega::spki_sha256(), Bytes(32, 0xcc), 1200}};
  return list;
}

// Gives an empty string on success, so an unexpected success shows up in the table as a mismatch
// and not as a read of a missing error.
std::string frame_failure(ByteView bytes) {
  auto r = read_signed_frame(bytes);
  return r ? "" : std::string(r.error().detail);
}

std::string body_failure(ByteView bytes) {
  auto r = decode_name_list_body(bytes);
  return r ? "" : std::string(r.error().detail);
}

TEST(NameListFrame, GoldenFrameDecodes) {
  const Bytes corpo = {0xde, 0xad};
  FirmaDellElenco first{}, second{};
  first.chiave.fill(0x11);
  first.firma.fill(0x22);
  second.chiave.fill(0x33);
  second.firma.fill(0x44);
  auto frame = read_signed_frame(test::frame(corpo, {first, second}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->corpo, corpo);
  EXPECT_EQ(frame->firme, (std::vector{first, second}));
}

TEST(NameListFrame, EmptyBodyAndOneSignature) {
  // A format byte and a body length of 0, with nothing after it. An empty body is allowed, but the
  // signature count must still follow, so this input is too short.
  const Bytes five = {0x01, 0, 0, 0, 0};
  EXPECT_EQ(frame_failure(five), "byte finiti prima del previsto");
  Bytes whole = five;
  whole.push_back(0x01);
  // One signature entry takes 96 bytes, key and signature together.
  whole.resize(whole.size() + 96, 0x07);
  auto frame = read_signed_frame(whole);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->corpo.empty());
  ASSERT_EQ(frame->firme.size(), 1u);
}

TEST(NameListFrame, FirstErrorTexts) {
  // The valid frame is the base for two cases: one byte more leaves a tail that must be refused,
  // and one byte less cuts into the signature.
  Bytes one_sig = test::frame(Bytes{0x00}, {FirmaDellElenco{}});
  Bytes trailing = one_sig;
  trailing.push_back(0);
  Bytes cut_sig(one_sig.begin(), one_sig.end() - 1);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* detail;
  };
  // The length 0x00010001 is 65537, and it is refused as too large although no body follows: the
  // limit is checked before the bytes are asked for, so a huge claimed length is not reported as
  // short input. A signature count of 0 is refused just like a count of 5.
  const Case cases[] = {
      {"empty", {}, "byte finiti prima del previsto"},
      {"other format", {0x02, 0, 0, 0, 0, 1}, "formato dell'elenco firmato"},
      {"cut length", {0x01, 0, 0, 0}, "byte finiti prima del previsto"},
      {"body too large without body", {0x01, 0x00, 0x01, 0x00, 0x01}, "corpo troppo grande"},
      {"cut body", {0x01, 0, 0, 0, 3, 0xaa, 0xbb}, "byte finiti prima del previsto"},
      {"no count after body", {0x01, 0, 0, 0, 1, 0xaa}, "byte finiti prima del previsto"},
      {"zero signatures", {0x01, 0, 0, 0, 0, 0}, "numero di firme"},
      {"five signatures", {0x01, 0, 0, 0, 0, 5}, "numero di firme"},
      {"cut signature", cut_sig, "byte finiti prima del previsto"},
      {"trailing byte", trailing, "byte in piu in coda"},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_failure(c.bytes), c.detail) << c.name;
}

// The limit itself is still allowed. One byte more is refused, as the body test below shows for
// the other reader.
TEST(NameListFrame, LargestBodyIsAccepted) {
  const Bytes corpo(kMaxCorpoDellElenco, 0x00);
  EXPECT_TRUE(read_signed_frame(test::frame(corpo, {FirmaDellElenco{}})));
}

TEST(NameListBody, GoldenBodyDecodes) {
  const ElencoDeiNomi list = sample_list();
  auto decoded = decode_name_list_body(test::body(list));
  ASSERT_TRUE(decoded) << decoded.error().detail;
  EXPECT_EQ(*decoded, list);
}

TEST(NameListBody, UnknownHigherTagsAreSkipped) {
  const ElencoDeiNomi list = sample_list();
  // Tags above the known ones are ignored as long as they keep rising, so a list with added fields
  // stays readable. The decoded value carries no trace of them.
  auto decoded = decode_name_list_body(test::body_record(list).text(9, "ignoto").text(255, "").bytes());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, list);

  // The same rule holds inside a delegation, whose known fields are tags 1 to 5; tag 6 is skipped.
  Record item = Record().text(1, "spki-sha256").field(2, Bytes(32, 1)).text(3, "m").integer(4, 1).integer(5, 2).text(6, "x");
  auto delega = read_delega(item.bytes());
  ASSERT_TRUE(delega);
  EXPECT_EQ(delega->macchina, "m");
}

TEST(NameListBody, EmptyTextListAndEmptyRecordList) {
  // Empty lists are still written as fields with a count of 0. Leaving out the field itself is an
  // error.
  ElencoDeiNomi list = sample_list();
  list.nomi_delle_macchine.clear();
  list.deleghe.clear();
  list.revoche.clear();
  auto decoded = decode_name_list_body(test::body(list));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, list);
}

Record first_fields() { return Record().integer(1, 1).integer(2, 1).integer(3, 1); }
Bytes names(std::initializer_list<std::string> n) { return test::text_list(n); }
Bytes no_records() { return test::record_list({}); }

// A body with every field valid except the one that a case replaces.
Bytes body_with(std::uint8_t tag, ByteView value) {
  Record r;
  // Indexed by tag. The first four slots are unused fillers, because tags 1 to 3 are integers and
  // are written directly.
  const Bytes defaults[] = {{}, {}, {}, {}, names({"a.invalid"}), names({}), no_records(), no_records()};
  for (std::uint8_t t = 1; t <= 7; ++t) {
    if (t == tag) {
      r.field(t, value);
    } else if (t <= 3) {
      r.integer(t, 1);
    } else {
      r.field(t, defaults[t]);
    }
  }
  return r.bytes();
}

TEST(NameListBody, FirstErrorTexts) {
  const Bytes valid_delega = test::delega({TipoDelega::spki_sha256(), Bytes(32, 1), "m", 1, 2});
  // Each of these texts is a list with one name: a two-byte count, a two-byte length and the raw
  // bytes. The first has a lead byte without its continuation, the second encodes the surrogate
  // U+D800, and the third spells "/" in two bytes where one is enough.
  const Bytes bad_utf8 = {0x00, 0x01, 0x00, 0x02, 0xc3, 0x28};
  const Bytes surrogate = {0x00, 0x01, 0x00, 0x03, 0xed, 0xa0, 0x80};
  const Bytes overlong = {0x00, 0x01, 0x00, 0x02, 0xc0, 0xaf};
  Bytes thirty_three;
  {
    ByteWriter w;
    // All 33 names are really present and well formed, so the refusal can only come from their
    // number.
    w.u16_be(33);
    for (int i = 0; i < 33; ++i) w.u16_be(1).text("a");
    thirty_three = w.finish();
  }
  Bytes many_items;
  {
    ByteWriter w;
    // Holds just the count of 257 and no items. Getting "troppe voci" and not an error about short
    // input shows that the count is checked before any item is read.
    w.u16_be(257);
    many_items = w.finish();
  }
  Bytes names_trailing = names({"a.invalid"});
  names_trailing.push_back(0);
  Bytes items_trailing = test::record_list({valid_delega});
  items_trailing.push_back(0);
  struct Case {
    const char* name;
    Bytes body;
    const char* detail;
  };
  // Tags must rise strictly from above 0, so 0, a repeat and a step back share one error, and an
  // unknown tag does not escape the rule. Each list and each item must use up its bytes exactly.
  // An item length takes four bytes, unlike a name length, which takes two. An error inside an
  // item comes out unchanged, without its position.
  const std::vector<Case> cases = {
      {"empty body", {}, "campo obbligatorio mancante"},
      {"tag zero first", Record().integer(0, 1).bytes(), "campi fuori ordine o ripetuti"},
      {"repeated tag", Record().integer(1, 1).integer(2, 1).integer(2, 1).bytes(), "campi fuori ordine o ripetuti"},
      {"unknown tag before tag one", Record().text(9, "x").integer(1, 1).bytes(), "campi fuori ordine o ripetuti"},
      {"tag with cut length", Record().integer(1, 1).raw(Bytes{0x02, 0, 0, 0}).bytes(), "byte finiti prima del previsto"},
      {"tag with cut value", Record().integer(1, 1).raw(Bytes{0x02, 0, 0, 0, 8, 1}).bytes(), "byte finiti prima del previsto"},
      {"tags one to six only", first_fields().field(4, names({"a.invalid"})).field(5, names({})).field(6, no_records()).bytes(),
       "campo obbligatorio mancante"},
      {"seven byte integer", body_with(1, Bytes(7, 0)), "intero di 8 byte"},
      {"nine byte integer", body_with(3, Bytes(9, 0)), "intero di 8 byte"},
      {"cut text count", body_with(4, Bytes{0x00}), "byte finiti prima del previsto"},
      {"33 names", body_with(4, thirty_three), "troppi nomi"},
      {"cut text length", body_with(5, Bytes{0x00, 0x01, 0x00}), "byte finiti prima del previsto"},
      {"cut text", body_with(5, Bytes{0x00, 0x01, 0x00, 0x05, 'a'}), "byte finiti prima del previsto"},
      {"broken utf8", body_with(4, bad_utf8), "testo non UTF-8"},
      {"surrogate in utf8", body_with(4, surrogate), "testo non UTF-8"},
      {"overlong utf8", body_with(5, overlong), "testo non UTF-8"},
      {"bytes after last name", body_with(4, names_trailing), "byte in piu in coda"},
      {"cut record count", body_with(6, Bytes{0x01}), "byte finiti prima del previsto"},
      {"257 items", body_with(7, many_items), "troppe voci"},
      {"cut item length", body_with(6, Bytes{0x00, 0x01, 0x00, 0x00}), "byte finiti prima del previsto"},
      {"cut item", body_with(6, Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x01}), "byte finiti prima del previsto"},
      {"bytes after last item", body_with(6, items_trailing), "byte in piu in coda"},
      {"item with missing field", body_with(6, test::record_list({Record().text(1, "spki-sha256").bytes()})),
       "campo obbligatorio mancante"},
      {"item with kind in capitals",
       body_with(6, test::record_list({test::delega({TipoDelega::altro("SPKI-SHA256"), Bytes(32, 1), "m", 1, 2})})),
       "tipo di delega"},
      {"revocation with short time",
       body_with(7, test::record_list({Record().text(1, "x").field(2, Bytes{1}).field(3, Bytes(4, 0)).bytes()})),
       "intero di 8 byte"},
      {"second item fails", body_with(6, test::record_list({valid_delega, Record().bytes()})), "campo obbligatorio mancante"},
      {"body too large", Bytes(kMaxCorpoDellElenco + 1, 0), "corpo troppo grande"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_failure(c.body), c.detail) << c.name;
}

TEST(NameListBody, FirstFailureInTagOrder) {
  Record r;
  // Three things are wrong here: tag 1 has 3 bytes instead of 8, tag 4 claims 0x21 = 33 names, and
  // tags 5 to 7 are absent. The lowest tag decides which error is reported.
  r.field(1, Bytes(3, 0)).integer(2, 1).integer(3, 1).field(4, Bytes{0x00, 0x21});
  EXPECT_EQ(body_failure(r.bytes()), "intero di 8 byte");
}

TEST(DelegationKind, Rules) {
  struct Case {
    std::string text;
    bool ok;
    bool spki;
  };
  // A kind has 1 to 32 characters and may use lowercase letters, digits and hyphens. The cases at
  // 32 and 33 pin the upper limit, and a lone hyphen passes because no rule asks for a letter.
  const Case cases[] = {
      {"spki-sha256", true, true},        {"spki-sha384", true, false},
      {"SPKI-SHA256", false, false},      {"", false, false},
      {std::string(32, 'a'), true, false}, {std::string(33, 'a'), false, false},
      {"a_b", false, false},              {"-", true, false},
      {"a b", false, false},
  };
  for (const auto& c : cases) {
    auto kind = read_delegation_kind(c.text);
    ASSERT_EQ(kind.has_value(), c.ok) << c.text;
    if (!kind) {
      EXPECT_EQ(kind.error().detail, "tipo di delega");
      // A refused kind has no value, so the checks below must not run for it.
      continue;
    }
    EXPECT_EQ(kind->is_spki_sha256(), c.spki) << c.text;
    if (!c.spki) {
      // A well-formed kind that is not built in keeps its text unchanged, so it can be told apart
      // later and written back.
      EXPECT_EQ(std::get<TipoDelega::AltroTipo>(kind->value).testo, c.text);
    }
  }
}

}  // namespace
}  // namespace qv::protocol
