/*
 * Checks how one frame of an archive is decoded from CBOR, encoded back and judged to hold private
 * material. The refusal tests pair hand-built bytes with the exact error text, so a reworded
 * message fails them just as a changed rule does. A frame's record may come as a map keyed by
 * field name or as an array in field order, and the two forms have separate tests, since they
 * differ in what may be left out and in how an absence is reported. The writing test compares the
 * encoder's bytes with an expected item and then decodes them again.
 */
#include "qv/export/frame.hpp"

#include <gtest/gtest.h>

#include "cbor_di_prova.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;

// Returns the word "decoded" when the item is accepted, so that a case which should have been
// refused shows up as a plain mismatch of text and error() is not read on a success.
std::string decode_error(const Bytes& item) {
  auto frame = decode_frame(item);
  if (frame) return "decoded";
  return frame.error();
}

// One row of a refusal table. `what` only labels a failure; `error` is compared whole, not as a
// prefix. Both are views, so they must point at text that outlives the table, as the literals here
// do.
struct Refusal {
  std::string_view what;
  Bytes item;
  std::string_view error;
};

// EXPECT rather than ASSERT: one failing row is reported under its label and the rows after it
// still run.
void expect_refusals(std::span<const Refusal> cases) {
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.item), c.error) << c.what;
}

// The five required fields of a message, in a map that holds `extra` more entries.
Bytes minimal_message(std::size_t extra) {
  // The entry count is fixed before the extra entries exist, so a caller passing 1 must append
  // exactly one key and value after the result. With too few, the decoder would run out of input
  // in the middle of the map and the case would fail for the wrong reason.
  return cat({m(5 + extra), t("peer"), t("p"), t("outgoing"), yes(), t("body"), t("ciao"), t("at_ms"), u(5), t("state"),
              t("ricevuto")});
}

// The outer layer is a map of one entry whose key names the kind and whose value is the record.
// These cases fail on that layer, before any field of a record matters.
TEST(Frame, TheEnvelopeNamesOneKnownKind) {
  const Refusal cases[] = {
      {"not a map", u(7), "invalid type: integer `7`, expected enum Frame"},
      {"two entries", cat({m(2), t("end"), m(0), t("x"), u(1)}), "invalid type: map, expected enum Frame as a map of one entry"},
      {"unknown kind", frame("altro", m(0)),
       "unknown variant `altro`, expected one of `identity`, `public_identity`, `contact`, `message`, `session`, "
       "`mls_state`, `group`, `group_message`, `kt_checkpoint`, `media`, `media_chiuso`, `pacco` or `end`"},
      {"kind as an integer", cat({m(1), u(0), m(0)}), "invalid type: integer `0`, expected variant identifier"},
      {"empty", {}, "unexpected end of input"},
  };
  expect_refusals(cases);
  // Tags stand in front of the frame and of the kind's name.
  auto tagged = decode_frame(cat({raw("c1"), m(1), raw("c2"), t("kt_checkpoint"), m(2), t("size"), u(1), t("root"), t("r")}));
  // ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_EQ(std::get<KtCheckpoint>(*tagged), (KtCheckpoint{1, "r"}));
  // The kind's name as bytes is the same name.
  auto as_bytes_name = decode_frame(cat({m(1), b(as_bytes("session")), a(3), t("p"), t("d"), t("s")}));
  ASSERT_TRUE(as_bytes_name);
  // The record is an array here, so the snapshot is simply its third element.
  EXPECT_EQ(std::get<Session>(*as_bytes_name).snapshot, "s");
}

// In map form a field is found by name, so the errors name the field. A field that is present with
// the wrong type is refused for its type, and a null counts as present: it does not stand in for a
// missing text, flag or list.
TEST(Frame, MapFormRules) {
  // When several fields are absent, the error names the first in the record's order: an identity
  // lacking both `username` and `dh_secret` reports `username`. A repeated key is caught while
  // reading, before absences are looked for, which is why `mio_nome` given twice is a duplicate
  // although `address` is missing too. 4294967296 is 2^32, one more than a u32 holds. The last two
  // rows use keys that `end` does not know: such a key is normally skipped, yet it is still
  // refused when it is 4097 characters long or sent in chunks.
  const Refusal cases[] = {
      {"missing first required", frame("public_identity", cat({m(1), t("username"), t("u")})),
       "missing field `address`"},
      {"both missing names the first", frame("public_identity", m(0)), "missing field `address`"},
      {"duplicate even when equal", frame("public_identity", cat({m(3), t("address"), t("a"), t("address"), t("a"),
                                                                  t("username"), t("u")})),
       "duplicate field `address`"},
      {"null is not a text", frame("public_identity", cat({m(2), t("address"), nul(), t("username"), t("u")})),
       "invalid type: null, expected string"},
      {"integer where a text goes", frame("public_identity", cat({m(2), t("address"), u(7), t("username"), t("u")})),
       "invalid type: integer `7`, expected string"},
      {"tagged record", frame("public_identity", cat({raw("c1"), m(0)})),
       "invalid type: tag, expected struct variant Frame::PublicIdentity"},
      {"record as an integer", frame("kt_checkpoint", u(7)),
       "invalid type: integer `7`, expected struct variant Frame::KtCheckpoint"},
      {"session's device given as null", frame("session", cat({m(3), t("peer"), t("p"), t("device"), nul(),
                                                               t("snapshot"), t("s")})),
       "invalid type: null, expected string"},
      {"session without peer", frame("session", cat({m(2), t("device"), t("d"), t("snapshot"), t("s")})),
       "missing field `peer`"},
      {"message without state", frame("message", cat({m(4), t("peer"), t("p"), t("outgoing"), yes(), t("body"),
                                                       t("b"), t("at_ms"), u(1)})),
       "missing field `state`"},
      {"message without at_ms", frame("message", cat({m(4), t("peer"), t("p"), t("outgoing"), yes(), t("body"),
                                                       t("b"), t("state"), t("s")})),
       "missing field `at_ms`"},
      {"flag as 1", frame("message", cat({minimal_message(1), t("deleted"), u(1)})), "expected bool"},
      {"flag as null", frame("message", cat({minimal_message(1), t("deleted"), nul()})), "expected bool"},
      {"negative time", frame("message", cat({m(5), t("peer"), t("p"), t("outgoing"), yes(), t("body"), t("b"),
                                              t("at_ms"), raw("20"), t("state"), t("s")})),
       "unexpected negative integer"},
      {"a bignum past 64 bits", frame("kt_checkpoint", cat({m(2), t("size"), raw("c249010000000000000000"), t("root"),
                                                            t("r")})),
       "integer too large"},
      {"size as text", frame("kt_checkpoint", cat({m(2), t("size"), t("1"), t("root"), t("r")})),
       "invalid type: string, expected integer"},
      {"root as bytes", frame("kt_checkpoint", cat({m(2), t("size"), u(1), t("root"), b(as_bytes("r"))})),
       "invalid type: bytes, expected string"},
      {"scomparsa past 32 bits", frame("group", cat({m(5), t("id"), t("g"), t("name"), t("n"), t("epoch"), u(1),
                                                     t("members"), t("[]"), t("scomparsa"), u(4294967296ull)})),
       "invalid value: integer `4294967296`, expected u32"},
      {"group without members", frame("group", cat({m(3), t("id"), t("g"), t("name"), t("n"), t("epoch"), u(1)})),
       "missing field `members`"},
      {"recipient not a text", frame("message", cat({minimal_message(1), t("archive_recipients"), a(1), u(1)})),
       "invalid type: integer `1`, expected string"},
      {"recipients as null", frame("message", cat({minimal_message(1), t("archive_recipients"), nul()})),
       "invalid type: null, expected array"},
      {"dati as text", frame("media", cat({m(3), t("id"), t("i"), t("inizio"), u(0), t("dati"), t("x")})),
       "invalid type: string, expected byte buffer"},
      {"dati element past a byte", frame("media", cat({m(3), t("id"), t("i"), t("inizio"), u(0), t("dati"), a(1),
                                                       u(256)})),
       "invalid value: integer `256`, expected u8"},
      {"media with only dati", frame("media", cat({m(1), t("dati"), b({})})), "missing field `id`"},
      {"empty pacco", frame("pacco", m(0)), "missing field `nome`"},
      {"pacco without allegati", frame("pacco", cat({m(3), t("nome"), t("n"), t("taglia"), u(1), t("sha256"), t("s")})),
       "missing field `allegati`"},
      {"allegati not an array", frame("pacco", cat({m(4), t("nome"), t("n"), t("taglia"), u(1), t("sha256"), t("s"),
                                                    t("allegati"), t("x")})),
       "invalid type: string, expected array"},
      {"mls state twice", frame("mls_state", cat({m(2), t("state"), t("a"), t("state"), t("b")})),
       "duplicate field `state`"},
      {"identity without username and dh_secret", frame("identity", cat({m(2), t("address"), t("a"), t("signing_seed"),
                                                                         t("s")})),
       "missing field `username`"},
      {"optional given twice as null", frame("identity", cat({m(2), t("mio_nome"), nul(), t("mio_nome"), nul()})),
       "duplicate field `mio_nome`"},
      {"field name too long", frame("end", cat({m(1), t(std::string(4097, 'k')), u(0)})),
       "invalid type: string, expected field identifier"},
      {"field name of indefinite length", frame("end", cat({m(1), raw("7f6161ff"), u(0)})),
       "invalid type: string, expected field identifier"},
  };
  expect_refusals(cases);
}

// The accepting side of the map rules: order does not matter, unknown keys are skipped with
// everything nested in them, and fields left out take their defaults.
TEST(Frame, MapFormReadsDefaultsAndSkipsTheUnknown) {
  // The writer's order reversed, a key in bytes, an unknown key holding nested structure
  // and a tag in front of a value.
  auto identity = decode_frame(frame(
      "public_identity", cat({m(3), t("username"), t("u"), t("altro"), cat({m(1), t("x"), a(2), m(0), raw("9f00ff")}),
                              b(as_bytes("address")), raw("c0"), t("a")})));
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(std::get<PublicIdentity>(*identity), (PublicIdentity{"a", "u"}));

  // Only the five required fields, with no room for more, so everything else in the result comes
  // from defaults.
  auto message = decode_frame(frame("message", minimal_message(0)));
  ASSERT_TRUE(message);
  // The values after "ricevuto" are the defaults: no recipients, an empty uid, absent optionals
  // and false flags. The same object serves the next case, which must come out equal.
  const Message expected{"p", true, "ciao", 5, "ricevuto", {}, "", {}, {}, {}, false, false, {}, false};
  EXPECT_EQ(std::get<Message>(*message), expected);

  // Three ways to say nothing: `reply_to` as null equals leaving it out, `sender` is no field of a
  // direct message and leaves no trace, and an empty byte string reads as an empty list of
  // recipients.
  auto nulls = decode_frame(frame("message", cat({m(8), t("peer"), t("p"), t("outgoing"), yes(), t("body"), t("ciao"),
                                                  t("at_ms"), u(5), t("state"), t("ricevuto"), t("reply_to"), nul(),
                                                  t("sender"), t("x"), t("archive_recipients"), b({})})));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(std::get<Message>(*nulls), expected);

  // Values at their limits. The epoch fills all 64 bits and `scomparsa` is the largest u32, one
  // below the value refused above. `members` is kept as text without being parsed, so "not json"
  // passes. The CBOR undefined value (f7) leaves the key absent just as null would, and `locali`,
  // not given, is empty.
  auto group = decode_frame(frame("group", cat({m(6), t("id"), t("g"), t("name"), t("n"), t("epoch"),
                                                raw("1bffffffffffffffff"), t("members"), t("not json"),
                                                t("mia_chiave_mls"), raw("f7"), t("scomparsa"), u(4294967295u)})));
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(std::get<Group>(*group), (Group{"g", "n", UINT64_MAX, "not json", "", std::nullopt, 4294967295u}));

  // `dati` comes as a byte string in two chunks, 01 02 and 03, which are joined into {1, 2, 3}.
  auto media = decode_frame(frame("media", cat({m(3), t("dati"), raw("5f4201024103ff"), t("inizio"), u(3), t("id"),
                                                t("i")})));
  ASSERT_TRUE(media) << media.error();
  EXPECT_EQ(std::get<Media>(*media), (Media{"i", 3, {1, 2, 3}}));
  // The same bytes as an array of integers give the same field. Each element must fit in a byte,
  // which is why 256 is refused in the map rules.
  auto media_array = decode_frame(frame("media", cat({m(3), t("id"), t("i"), t("inizio"), u(0), t("dati"), a(3), u(1),
                                                      u(2), u(3)})));
  ASSERT_TRUE(media_array);
  EXPECT_EQ(std::get<Media>(*media_array).dati, (Bytes{1, 2, 3}));

  // A key spelled with a capital letter names no field.
  EXPECT_EQ(decode_error(frame("kt_checkpoint", cat({m(2), t("Size"), u(1), t("root"), t("r")}))),
            "missing field `size`");
}

// In array form a field is known only by its place, so an absence is reported as a length instead
// of a name.
TEST(Frame, ArrayFormRules) {
  // The length in the error is the index of the first place that neither the array nor a default
  // fills, not always the number of elements sent. A session of one element reports 2: place 1,
  // the device, may be absent, but place 2, the snapshot, may not. An identity of two reports 3
  // for the same reason, passing over the device and stopping at the signing seed. A byte string
  // of 4097 bytes is read as a sequence of integers, so its first 7 lands where a text is wanted,
  // while one of 3 bytes is refused as bytes.
  const Refusal cases[] = {
      {"empty public identity", frame("public_identity", a(0)),
       "invalid length 0, expected struct variant Frame::PublicIdentity with 2 elements"},
      {"public identity of one", frame("public_identity", cat({a(1), t("a")})),
       "invalid length 1, expected struct variant Frame::PublicIdentity with 2 elements"},
      {"session of one", frame("session", cat({a(1), t("p")})),
       "invalid length 2, expected struct variant Frame::Session with 3 elements"},
      {"session of two", frame("session", cat({a(2), t("p"), t("d")})),
       "invalid length 2, expected struct variant Frame::Session with 3 elements"},
      {"identity of two", frame("identity", cat({a(2), t("a"), t("u")})),
       "invalid length 3, expected struct variant Frame::Identity with 14 elements"},
      {"identity of four", frame("identity", cat({a(4), t("a"), t("u"), t("d"), t("s")})),
       "invalid length 4, expected struct variant Frame::Identity with 14 elements"},
      {"message of four", frame("message", cat({a(4), t("p"), yes(), t("b"), u(1)})),
       "invalid length 4, expected struct variant Frame::Message with 14 elements"},
      {"contact of three", frame("contact", cat({a(3), t("a"), t("u"), t("{}")})),
       "invalid length 3, expected struct variant Frame::Contact with 28 elements"},
      {"empty mls state", frame("mls_state", a(0)),
       "invalid length 0, expected struct variant Frame::MlsState with 1 element"},
      {"group of three", frame("group", cat({a(3), t("g"), t("n"), u(1)})),
       "invalid length 3, expected struct variant Frame::Group with 7 elements"},
      {"media chiuso of two", frame("media_chiuso", cat({a(2), t("i"), u(1)})),
       "invalid length 2, expected struct variant Frame::MediaChiuso with 3 elements"},
      {"indefinite and short", frame("kt_checkpoint", cat({raw("9f"), u(1), raw("ff")})),
       "invalid length 1, expected struct variant Frame::KtCheckpoint with 2 elements"},
      {"long byte string as a record", frame("public_identity", b(Bytes(4097, 7))),
       "invalid type: integer `7`, expected a string"},
      {"short byte string as a record", frame("public_identity", b(Bytes(3, 7))),
       "invalid type: bytes, expected struct variant Frame::PublicIdentity"},
      {"empty indefinite byte string", frame("public_identity", raw("5fff")),
       "invalid length 0, expected struct variant Frame::PublicIdentity with 2 elements"},
  };
  expect_refusals(cases);

  // Five elements reach exactly as far as the last required field, `state`; one fewer is refused
  // above with length 4.
  auto message = decode_frame(frame("message", cat({a(5), t("p"), yes(), t("ciao"), u(5), t("ricevuto")})));
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<Message>(*message).archive_recipients.size(), 0u);
  // The fourth element is a lone break code, which is no valid item. Decoding would fail if the
  // reader touched it.
  auto session = decode_frame(frame("session", cat({a(4), t("p"), t("d"), t("s"), raw("ff")})));
  ASSERT_TRUE(session) << "elements past the last field are never read";
  // Stops after `locali`; the key and `scomparsa`, the last two places, take their defaults.
  auto group = decode_frame(frame("group", cat({a(5), t("g"), t("n"), u(1), t("[]"), t("{}")})));
  ASSERT_TRUE(group);
  EXPECT_EQ(std::get<Group>(*group), (Group{"g", "n", 1, "[]", "{}", std::nullopt, 0}));
  // Five elements end at `dh_secret`. The access key is next in order and comes out empty rather
  // than being reported as missing.
  auto identity = decode_frame(frame("identity", cat({a(5), t("a"), t("u"), t("d"), t("s"), t("h")})));
  ASSERT_TRUE(identity);
  EXPECT_EQ(std::get<Identity>(*identity).access_key, "");
  // A long byte string read as its bytes fills integer fields.
  Bytes two(5000, 0);
  // One byte fills one field: the 9 is taken as `size`, and the following 0 arrives at `root`,
  // which wants a text. The error therefore names integer 0, which shows that the 9 was accepted.
  two[0] = 9;
  EXPECT_EQ(decode_error(frame("kt_checkpoint", b(two))), "invalid type: integer `0`, expected a string");
}

// Fixes the written form byte for byte: the order of the fields, which ones are dropped when
// unset, and that the map's count agrees with what is really written. Each frame must also survive
// being read back.
TEST(Frame, WritesFieldsInOrderLeavingOutTheOmitted) {
  // `expected` is the whole item, envelope included, built by hand so that the encoder is not
  // checked against itself.
  struct Case {
    std::string_view what;
    Frame frame;
    Bytes expected;
  };
  // Filled by position, so the values must follow the order in which Message declares its fields.
  // The two true flags are `deleted` and `edited`; the false one between them does not appear in
  // the expected map.
  Message edited{"p", false, "b", 1, "inviato", {}, "", std::string("{}"), {}, {}, true, false, {}, true};
  // Also filled by position. `speciale` comes last here, after the poll, its votes and the flags,
  // whereas in a direct message it is written before `deleted`.
  GroupMessage poll{"g", true, "s", "b", 2, {"x"}, {}, "u", {}, std::string("{}"), std::string("[]"), false, false,
                    false, std::string("{\"kind\":\"testo\"}")};
  // Whether an unset field is written is decided field by field. A minimal message still writes
  // its empty recipients and empty uid, making seven entries, but drops absent optionals and false
  // flags. A contact writes its false flags and a null `muted_until_ms`. A group writes a null key
  // but drops a `scomparsa` of 0, and `end` drops empty padding. Changing one of these choices
  // changes the bytes even though the frame would still read back equal.
  const Case cases[] = {
      {"minimal message", Frame(Message{"p", true, "ciao", 5, "ricevuto", {}, "", {}, {}, {}, false, false, {}, false}),
       frame("message", cat({m(7), t("peer"), t("p"), t("outgoing"), yes(), t("body"), t("ciao"), t("at_ms"), u(5),
                             t("state"), t("ricevuto"), t("archive_recipients"), a(0), t("uid"), t("")}))},
      {"edited and deleted", Frame(edited),
       frame("message", cat({m(10), t("peer"), t("p"), t("outgoing"), raw("f4"), t("body"), t("b"), t("at_ms"), u(1),
                             t("state"), t("inviato"), t("archive_recipients"), a(0), t("uid"), t(""), t("speciale"),
                             t("{}"), t("deleted"), yes(), t("edited"), yes()}))},
      {"poll", Frame(poll),
       frame("group_message", cat({m(10), t("group"), t("g"), t("outgoing"), yes(), t("sender"), t("s"), t("body"),
                                   t("b"), t("at_ms"), u(2), t("archive_recipients"), a(1), t("x"), t("uid"), t("u"),
                                   t("sondaggio"), t("{}"), t("voti"), t("[]"), t("speciale"),
                                   t("{\"kind\":\"testo\"}")}))},
      {"contact with nulls", Frame(Contact{"a", "u", "{}"}),
       frame("contact", cat({m(9), t("address"), t("a"), t("username"), t("u"), t("identity"), t("{}"), t("verified"),
                             raw("f4"), t("pinned"), raw("f4"), t("muted_until_ms"), nul(), t("archived"), raw("f4"),
                             t("blocked"), raw("f4"), t("profilo_versione"), u(0)}))},
      {"group without its key", Frame(Group{"g", "n", 3, "[]", "", {}, 0}),
       frame("group", cat({m(6), t("id"), t("g"), t("name"), t("n"), t("epoch"), u(3), t("members"), t("[]"),
                           t("locali"), t(""), t("mia_chiave_mls"), nul()}))},
      {"end without padding", Frame(End{3, ""}), frame("end", cat({m(1), t("frame_count"), u(3)}))},
      {"deposit identity", Frame(Identity{"a", "u", "d", "s", "h", "", {}, {}, {}, {}, {}, SecretString("r"), {}, {}}),
       frame("identity", cat({m(7), t("address"), t("a"), t("username"), t("u"), t("device"), t("d"),
                              t("signing_seed"), t("s"), t("dh_secret"), t("h"), t("access_key"), t(""), t("riserva"),
                              t("r")}))},
  };
  for (const auto& c : cases) {
    const SecretBytes encoded = encode_frame(c.frame);
    // Compared as hex so that a failure prints both items in a form that can be read and set side
    // by side.
    EXPECT_EQ(to_hex(Bytes(encoded.begin(), encoded.end())), to_hex(c.expected)) << c.what;
    auto back = decode_frame(Bytes(encoded.begin(), encoded.end()));
    ASSERT_TRUE(back) << c.what;
    // Holds only if each field left out by the encoder is given back by the decoder with the value
    // it had, such as 0 for `scomparsa` or false for a flag.
    EXPECT_EQ(*back, c.frame) << c.what;
  }
}

// Some kinds are private whatever they contain, so even empty ones count. A direct or group
// message is judged by what it carries.
TEST(Frame, PrivateMaterial) {
  // Sets just the two fields that the message cases vary and leaves the others at their defaults.
  auto message = [](std::optional<std::string> speciale, std::optional<std::string> allegato) {
    Message out;
    out.speciale = std::move(speciale);
    out.allegato = std::move(allegato);
    return Frame(out);
  };
  struct Case {
    std::string_view what;
    Frame frame;
    bool privato;
  };
  // In `speciale` it is the key "attachment" that counts, at any depth and even with a null value;
  // a position without that key is not private. Text that does not parse as JSON to its end, such
  // as "{" or "{} x", counts as private, because what it holds cannot be told. An `allegato`
  // counts by being present, even as an empty object.
  const Case cases[] = {
      {"identity", Frame(Identity{}), true},
      {"session", Frame(Session{}), true},
      {"mls state", Frame(MlsState{}), true},
      {"group", Frame(Group{}), false},
      {"contact", Frame(Contact{}), false},
      {"plain message", message({}, {}), false},
      {"with an attachment", message({}, std::string("{}")), true},
      {"special body of no attachment", message(std::string("{\"kind\":\"posizione\",\"lat\":1}"), {}), false},
      {"attachment deep in an array", message(std::string("[1,{\"a\":[{\"attachment\":null}]}]"), {}), true},
      {"special body that is not JSON", message(std::string("{"), {}), true},
      {"special body with trailing text", message(std::string("{} x"), {}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_private_material(c.frame), c.privato) << c.what;
  GroupMessage in_group;
  // A group message goes through the same search: the key lies one object down and is still found.
  in_group.speciale = "{\"inner\":{\"attachment\":{}}}";
  EXPECT_TRUE(holds_private_material(Frame(in_group)));
}

}  // namespace
}  // namespace qv::esportazione
