// The value forms whose texts are the system's own, the writer's escaping, the enumeration
// options the golden records do not use, the nesting limit, and keys out of declared order.

#include <gtest/gtest.h>

#include "json/display.hpp"
#include "json_records.hpp"

namespace json = qv::protocol::json;

namespace {

// The tags in UnitEnum<Tipo> stand in the same order as these enumerators, and nothing else links
// the two, so a new enumerator needs its tag at the same place.
enum class Tipo { Foto, Video, Testo, Sconosciuto };
// Unlike Tipo it has no catch-all, so an unknown tag is an error.
enum class Come { SenzaRisposta, Parlata, NonRiuscita };

// Three 32-byte members, each read by a different hex reader, so that a wrong length gives a
// different message for each.
struct Chiave {
  qv::Key32 chiave{};
  std::optional<qv::Digest32> hash;
  std::optional<qv::Key32> vicinanza;
};

// Only sempre is written when it is 0. All four are defaulted, so a member left out of the text
// reads back as 0 and the round trip loses nothing.
struct Contatori {
  std::uint64_t sempre = 0;
  std::uint64_t se_non_zero = 0;
  std::int32_t segnato = 0;
  std::uint8_t piccolo = 0;
};

struct Ordine {
  std::string primo;
  // Written but never read: a text with "scritto":7 still leaves it 0. It also takes no place when
  // members are given by position.
  std::uint64_t scritto = 0;
  std::uint64_t secondo = 0;
  std::optional<std::string> terzo;
};

// A part whose text goes under a key that the record holding it chooses.
struct Motivo {
  // It has no key of its own in Record<Motivo>; MotivoSotto writes it under the key given as
  // template argument.
  std::string testo;
  std::string codice;
};
template <json::Text Chiave>
struct MotivoSotto {
  // Writes testo under the chosen key, then hands the rest of the Motivo to the general
  // json::write_fields. The object is already open, so it must write members only, with no braces.
  template <class Written>
  static void write_fields(json::Writer& w, const Motivo& m, Written&& written) {
    w.key(Chiave.view());
    w.string(m.testo);
    // Reports the key just written, as the general writer does for its own; without this the
    // caller's list of keys would lack "reason".
    written(Chiave.view());
    json::write_fields(w, m, written);
  }
};
struct Avviso {
  Motivo motivo;
  std::string chi;
  // Holds the keys that the record does not list, written after the members above it.
  json::FreeKeys resto;
};

}  // namespace

namespace qv::protocol::json {
template <>
struct UnitEnum<Tipo> {
  static constexpr std::array<std::string_view, 4> tags = {"foto", "video", "testo", "sconosciuto"};
  // An unknown tag such as "audio" reads as this value instead of failing, and is then written
  // back as "sconosciuto", so the original tag is lost.
  static constexpr Tipo catch_all = Tipo::Sconosciuto;
};
template <>
struct UnitEnum<Come> {
  static constexpr std::array<std::string_view, 3> tags = {"senza_risposta", "parlata", "non_riuscita"};
  // Refuses {} as the content of a tag even in the buffered form, where Tipo, which leaves this
  // option alone, accepts it.
  static constexpr bool empty_object_is_unit = false;
};
template <>
struct Record<Chiave> {
  static constexpr std::string_view expecting = "struct Chiave";
  static constexpr auto fields = Fields{
      field("chiave", &Chiave::chiave, with<ChiaveHex>),
      field("hash", &Chiave::hash, with<Nullable<HashHex>>),
      field("vicinanza", &Chiave::vicinanza),
  };
};
template <>
struct Record<Contatori> {
  static constexpr std::string_view expecting = "struct Contatori";
  static constexpr auto fields = Fields{
      field("sempre", &Contatori::sempre, defaulted),
      field("se_non_zero", &Contatori::se_non_zero, defaulted, omit_empty),
      field("segnato", &Contatori::segnato, defaulted, omit_empty),
      field("piccolo", &Contatori::piccolo, defaulted, omit_empty),
  };
};
template <>
struct Record<Ordine> {
  static constexpr std::string_view expecting = "struct Ordine";
  static constexpr auto fields = Fields{
      field("primo", &Ordine::primo),
      field("scritto", &Ordine::scritto, write_only),
      field("secondo", &Ordine::secondo),
      field("terzo", &Ordine::terzo),
  };
};
template <>
struct Record<Motivo> {
  static constexpr std::string_view expecting = "struct Motivo";
  static constexpr auto fields = Fields{field("codice", &Motivo::codice, omit_empty)};
  // Names the member that the field list does not cover.
  static constexpr auto unlisted = std::tuple{&Motivo::testo};
};
template <>
struct Record<Avviso> {
  static constexpr std::string_view expecting = "struct Avviso";
  static constexpr auto fields = Fields{
      field("", &Avviso::motivo, flatten, with<MotivoSotto<"reason">>),
      field("chi", &Avviso::chi),
      field("", &Avviso::resto, flatten),
  };
};
}  // namespace qv::protocol::json

namespace {

// Folds a read into one string, so that a table can hold either outcome: "ok " and the value
// written back, or the error with its line and column.
template <class T>
std::string read_text(std::string_view text) {
  auto r = json::from_json<T>(text);
  return r ? "ok " + json::to_json(*r) : r.error().text();
}

// Reads in two steps, text to held value and held value to T, with the same form in both. An error
// of the first step has a line and column; one of the second has none, since a held value no
// longer knows where it stood in the text.
template <class T>
std::string read_held(std::string_view text, json::ValueForm form) {
  auto held = json::parse_value(text, form);
  if (!held) return held.error().text();
  auto r = json::from_value<T>(*held, form);
  return r ? "ok " + json::to_json(*r) : r.error().text();
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\r\b\f", R"("\t\n\r\b\f")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"é€😀", "\"é€😀\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_json(c.text), c.written) << c.written;
}

TEST(JsonWriter, IntegersAndBytesInTheirShortestForms) {
  EXPECT_EQ(json::to_json(std::uint64_t{0}), "0");
  EXPECT_EQ(json::to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(json::to_json(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  qv::Key32 counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  // A 32-byte key is written as a hex string, whereas plain Bytes become an array of numbers;
  // HexBytes has to be asked for to get hex from Bytes, and then an empty one is "" and not [].
  EXPECT_EQ(json::to_json(counting), R"("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")");
  EXPECT_EQ(json::to_json(qv::Key32{}), "\"" + std::string(64, '0') + "\"");
  EXPECT_EQ(json::to_json(qv::Bytes{}), "[]");
  EXPECT_EQ(json::to_json(qv::Bytes{7, 0, 255}), "[7,0,255]");
  json::Writer w;
  json::HexBytes::write(w, qv::Bytes{});
  EXPECT_EQ(w.text(), R"("")");
}

// Integers marked to be left out go only when they are 0; a negative one is written.
TEST(JsonWriter, IntegersLeftOutWhenZero) {
  struct Case {
    Contatori value;
    std::string written;
  };
  // The third case leaves out only se_non_zero: -1 and 255 are not 0, so segnato and piccolo stay.
  const std::vector<Case> cases = {
      {{}, R"({"sempre":0})"},
      {{0, 1, 0, 0}, R"({"sempre":0,"se_non_zero":1})"},
      {{5, 0, -1, 255}, R"({"sempre":5,"segnato":-1,"piccolo":255})"},
      {{0, std::numeric_limits<std::uint64_t>::max(), 0, 0}, R"({"sempre":0,"se_non_zero":18446744073709551615})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_json(c.value), c.written);
    // Reading the written text and writing it again must give the same text, which holds only if
    // the members left out come back as 0.
    EXPECT_EQ(read_text<Contatori>(c.written), "ok " + c.written);
  }
}

TEST(JsonWriter, FloatsShortestAndNonFiniteAsNull) {
  // A whole number keeps its ".0", so the text still shows a floating value. JSON has no infinity
  // or NaN, hence null.
  const std::vector<std::pair<double, std::string>> cases = {
      {45.0, "45.0"}, {9.19, "9.19"}, {-0.5, "-0.5"}, {0.0, "0.0"}, {1e-7, "1e-7"}, {1e21, "1e21"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::to_json(value), text) << text;
  EXPECT_EQ(read_text<double>("45"), "ok 45.0");
  EXPECT_EQ(read_text<double>("-7"), "ok -7.0");
  // A reader never gives a number that the writer could not write back.
  EXPECT_EQ(read_text<double>("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(read_text<double>("true"), "invalid type: boolean `true`, expected f64 at line 1 column 4");
}

// What the writer writes of a double reads back as that double, in text and in a held value, even
// where its shortest digits are seventeen or sit at the ends of the range.
TEST(JsonReader, FloatsReadBackAsTheDoublesWritten) {
  // The set takes in the largest double, the smallest subnormal 5e-324 and the smallest normal
  // one. 9007199254740993 is 2^53 + 1, which no double holds, so the literal is already rounded to
  // an even neighbour before the test writes it.
  const double cases[] = {4.444444444444444e46, 4.4444444444444437e46, 0.1 + 0.2, 1.7976931348623157e308, 5e-324,
                          2.2250738585072014e-308, 9007199254740993.0, 123.456e-300, -8.98846567431158e307};
  for (const double value : cases) {
    const std::string text = json::to_json(value);
    SCOPED_TRACE(text);
    auto read = json::from_json<double>(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, value);
    for (const auto form : {json::ValueForm::Parsed, json::ValueForm::Buffered}) {
      auto held = json::parse_value(text, form);
      ASSERT_TRUE(held);
      EXPECT_EQ(json::to_json(*held), text);
    }
  }
  // Too small a number rounds to 0, while too large a one, such as 1e400, is an error.
  EXPECT_EQ(read_text<double>("1e-400"), "ok 0.0");
  EXPECT_EQ(read_text<double>("0.30000000000000004"), "ok 0.30000000000000004");
}

TEST(JsonHex, EachReaderHasItsOwnLengthText) {
  // The names give the number of digits: 62 is one byte short of 32, 66 one byte over, and 126 one
  // byte short of 64. The capitals in h64 and h128 show that both cases are read and lowercase is
  // written.
  const std::string h62(62, 'a'), h64(64, 'A'), h66(66, 'a'), h126(126, '0'), h128(128, 'F');
  struct Case {
    std::string input;
    std::string expect;
  };
  // Digits are checked before the length: "abc" and "0g" are far too short, yet they fail on the
  // odd count and on the g, whose position counts from 0. A bad string is reported one column past
  // its closing quote: 11 characters, 62 digits and the quote make 74, so the error is at column
  // 75.
  const std::vector<Case> cases = {
      {R"({"chiave":")" + h64 + R"("})", "ok {\"chiave\":\"" + std::string(64, 'a') + "\",\"hash\":null,\"vicinanza\":null}"},
      {R"({"chiave":")" + h62 + R"("})", "lunghezza errata at line 1 column 75"},
      {R"({"chiave":")" + h64 + R"(","hash":")" + h66 + R"("})", "hash lungo 32 byte at line 1 column 153"},
      {R"({"chiave":")" + h64 + R"(","vicinanza":")" + h62 + R"("})", "attesi 32 byte at line 1 column 154"},
      {R"({"chiave":"0g"})", "Invalid character 'g' at position 1 at line 1 column 15"},
      {R"({"chiave":"abc"})", "Odd number of digits at line 1 column 16"},
      {R"({"chiave":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Chiave>(c.input), c.expect) << c.input;

  const std::string quoted128 = "\"" + h128 + "\"", quoted126 = "\"" + h126 + "\"";
  // Calling the reader directly, without from_json around it, gives the message with no line or
  // column.
  json::TextReader sig(quoted128);
  auto s = json::deserialize_bytes64(sig);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(json::to_json(*s), "\"" + std::string(128, 'f') + "\"");
  json::TextReader short_sig(quoted126);
  EXPECT_EQ(json::deserialize_bytes64(short_sig).error().text(), "attesi 64 byte");
  json::Value held{std::string(h126)};
  json::ValueReader held_sig(held, json::ValueForm::Buffered);
  EXPECT_EQ(json::deserialize_bytes64(held_sig).error().text(), "attesi 64 byte");

  // Takes the bare digits, not a quoted JSON string.
  EXPECT_TRUE(json::hex32_list_element(h64));
  EXPECT_EQ(json::hex32_list_element(h62).error().text(), "attesi 32 byte");
  EXPECT_EQ(json::hex32_list_element(std::string(63, '0')).error().text(), "Odd number of digits");
  // The lone byte 0xc3 is shown as the character U+00C3, which is the two bytes c3 83 in UTF-8, so
  // the message itself stays valid text.
  EXPECT_EQ(json::hex32_list_element("0\xc3").error().text(), "Invalid character '\xc3\x83' at position 1");
}

TEST(JsonUnitEnum, CatchAllAndEmptyObjectRules) {
  using F = json::ValueForm;
  // One input and its outcome on the three ways of reading: straight from the text, from a
  // buffered value and from a parsed value.
  struct Case {
    std::string input;
    std::string text, buffered, parsed;
  };
  // Only the buffered form takes {"foto":{}} as the plain tag. The catch-all covers unknown names,
  // not wrong content: a 1 under a known tag, or a bare 9, still fails.
  const std::vector<Case> tipo = {
      {R"("audio")", R"(ok "sconosciuto")", R"(ok "sconosciuto")", R"(ok "sconosciuto")"},
      {R"({"audio":null})", R"(ok "sconosciuto")", R"(ok "sconosciuto")", R"(ok "sconosciuto")"},
      {R"({"foto":1})", "invalid type: integer `1`, expected unit at line 1 column 9",
       "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"foto":{}})", "invalid type: map, expected unit at line 1 column 8", R"(ok "foto")",
       "invalid type: map, expected unit"},
      {"9", "expected value at line 1 column 1", "invalid type: integer `9`, expected string or map",
       "invalid type: integer `9`, expected string or map"},
  };
  for (const auto& c : tipo) {
    EXPECT_EQ(read_text<Tipo>(c.input), c.text) << c.input;
    EXPECT_EQ(read_held<Tipo>(c.input, F::Buffered), c.buffered) << c.input;
    EXPECT_EQ(read_held<Tipo>(c.input, F::Parsed), c.parsed) << c.input;
  }
  const std::vector<Case> come = {
      {R"({"parlata":null})", R"(ok "parlata")", R"(ok "parlata")", R"(ok "parlata")"},
      {R"({"parlata":{}})", "invalid type: map, expected unit at line 1 column 11", "invalid type: map, expected unit",
       "invalid type: map, expected unit"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"("Parlata")",
       "unknown variant `Parlata`, expected one of `senza_risposta`, `parlata`, `non_riuscita` at line 1 column 9",
       "unknown variant `Parlata`, expected one of `senza_risposta`, `parlata`, `non_riuscita`",
       "unknown variant `Parlata`, expected one of `senza_risposta`, `parlata`, `non_riuscita`"},
  };
  for (const auto& c : come) {
    EXPECT_EQ(read_text<Come>(c.input), c.text) << c.input;
    EXPECT_EQ(read_held<Come>(c.input, F::Buffered), c.buffered) << c.input;
    EXPECT_EQ(read_held<Come>(c.input, F::Parsed), c.parsed) << c.input;
  }
}

TEST(JsonText, RefusesBytesThatAreNotUtf8InsideStrings) {
  // In order: a byte that never occurs in UTF-8, a two-byte sequence cut short by the closing
  // quote, an encoded surrogate, and an overlong slash. The error falls on the closing quote, so
  // its column equals the input's size in bytes.
  const std::vector<std::string> inputs = {"\"\xff\"", "\"a\xc3\"", "\"\xed\xa0\x80\"", "\"\xc0\xaf\""};
  for (const auto& input : inputs) {
    EXPECT_EQ(read_text<std::string>(input), "invalid unicode code point at line 1 column " +
                                                 std::to_string(input.size())) << input;
  }
  EXPECT_EQ(read_text<std::string>("\"\xc3\xa9\xf0\x9f\x98\x80\""), "ok \"\xc3\xa9\xf0\x9f\x98\x80\"");
}

TEST(JsonText, ErrorKindsTellSyntaxEndOfTextAndData) {
  // Text that stops too early is Eof, text that is not JSON is Syntax, and valid JSON of the wrong
  // type is Data. White space after the value is allowed, line breaks included.
  EXPECT_EQ(json::from_json<std::string>("\"abc").error().kind, json::JsonError::Kind::Eof);
  EXPECT_EQ(json::from_json<std::string>("x").error().kind, json::JsonError::Kind::Syntax);
  EXPECT_EQ(json::from_json<std::string>("1").error().kind, json::JsonError::Kind::Data);
  EXPECT_EQ(json::from_json<std::string>("\"a\" b").error().text(), "trailing characters at line 1 column 5");
  EXPECT_EQ(json::from_json<std::string>("\"a\"\r\n  ").value(), "a");
}

TEST(JsonDisplay, FloatsInPlainDecimal) {
  // No exponent and no ".0", unlike the writer, which gives 1e21 and 45.0 for such values. The
  // sign of -0.0 is kept.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"}, {1.5, "1.5"}, {1e3, "1000"}, {1e-7, "0.0000001"}, {-0.0, "-0"}, {0.1, "0.1"},
      {123.456, "123.456"}, {1e21, "1000000000000000000000"}, {-2.5e-3, "-0.0025"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::decimal_text(value), text) << text;
}

// A text of `depth` nested arrays.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 127 nested arrays are read; the 128th opening bracket fails, hence column 128.
TEST(JsonDepth, HoldsAtTheLimitAndFailsOnePast) {
  for (auto form : {json::ValueForm::Buffered, json::ValueForm::Parsed}) {
    EXPECT_TRUE(json::parse_value(nested(127), form));
    EXPECT_EQ(json::parse_value(nested(128), form).error().text(), "recursion limit exceeded at line 1 column 128");
  }
  // A held member of a tagged enumeration counts the enumeration's own object.
  auto held = [](std::size_t depth) { return R"({"type":"vuoto","x":)" + nested(depth) + "}"; };
  EXPECT_TRUE(json::from_json<json::samples::Evento>(held(126)));
  EXPECT_EQ(json::from_json<json::samples::Evento>(held(127)).error().text(),
            "recursion limit exceeded at line 1 column 147");
}

TEST(JsonDepth, FarTooDeepTextsFailWithoutExhaustingTheStack) {
  // 200000 levels would overflow the stack if a reader called itself for each one, so the limit
  // must stop the read on the way down and the skipping of unlisted members must not recurse.
  const std::string deep = nested(200000);
  EXPECT_EQ(json::parse_value(deep).error().text(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(json::from_json<json::samples::Evento>(R"({"type":"vuoto","x":)" + deep + "}").error().text(),
            "recursion limit exceeded at line 1 column 147");
  // A member that the record does not list is skipped without a depth limit, as the peers do.
  auto cornice = json::from_json<json::samples::Cornice>(
      R"({"x":)" + deep +
      R"(,"indirizzo":{"realm":{"kind":"public"},"aci":"00000000-0000-0000-0000-000000000000"},"colore":"blu","evento":{"type":"vuoto"},"comando":null})");
  // The streamed error is evaluated only when the expectation fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(cornice) << cornice.error().text();
}

}  // namespace

namespace {

struct Payload {
  std::optional<std::string> elenco_dei_miei;
  // A std::map keeps its keys sorted, so they are written in that order whatever the order in the
  // text.
  std::map<std::string, qv::Key32> chiavi;
  std::vector<qv::Digest32> hash;
};

}  // namespace

namespace qv::protocol::json {
template <>
struct Record<Payload> {
  static constexpr std::string_view expecting = "struct Payload";
  static constexpr auto fields = Fields{
      field("elenco_dei_miei", &Payload::elenco_dei_miei, with<LenientText>, defaulted),
      field("chiavi", &Payload::chiavi, with<MapWith<ChiaveHex>>, defaulted),
      field("hash", &Payload::hash, with<ListWith<HashHex>>, defaulted),
  };
};
}  // namespace qv::protocol::json

namespace {

TEST(JsonMembers, LenientTextKeyMapsAndListsWithTheirOwnReaders) {
  const std::string k(64, 'b'), short_k(62, 'b');
  // What the writer adds for the two members left out: they default to empty but are still
  // written.
  const std::string empty_rest = R"("chiavi":{},"hash":[]})";
  struct Case {
    std::string input;
    std::string text;
    // When it differs from `text`.
    std::string held = {};
  };
  // LenientText turns any value that is not a string into none, but the value must still be valid
  // JSON: [1,} fails, and with a position even in the held forms, because parse_value finds it. A
  // key repeated inside a map gives one entry, not the duplicate error that a record's member
  // gives.
  const std::vector<Case> cases = {
      {R"({"elenco_dei_miei":"x"})", R"(ok {"elenco_dei_miei":"x",)" + empty_rest},
      {R"({"elenco_dei_miei":5})", R"(ok {"elenco_dei_miei":null,)" + empty_rest},
      {R"({"elenco_dei_miei":{"a":[1,{}]}})", R"(ok {"elenco_dei_miei":null,)" + empty_rest},
      {R"({"elenco_dei_miei":[1,}})", "expected value at line 1 column 23", "expected value at line 1 column 23"},
      {R"({"chiavi":{"b":")" + k + R"(","a":")" + short_k + R"("}})", "lunghezza errata at line 1 column 151",
       "lunghezza errata"},
      {R"({"chiavi":{"b":")" + k + R"(","b":")" + k + R"("}})",
       R"(ok {"elenco_dei_miei":null,"chiavi":{"b":")" + k + R"("},"hash":[]})"},
      {R"({"hash":[")" + k + R"(",")" + short_k + R"("]})", "hash lungo 32 byte at line 1 column 141",
       "hash lungo 32 byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text<Payload>(c.input), c.text) << c.input;
    const std::string& held = c.held.empty() ? c.text : c.held;
    EXPECT_EQ(read_held<Payload>(c.input, json::ValueForm::Buffered), held) << c.input;
    EXPECT_EQ(read_held<Payload>(c.input, json::ValueForm::Parsed), held) << c.input;
  }
}

// The reader tries the member after the one it read last first, as our writer writes them in
// declared order: keys in any other order, repeated, among unknown ones or given by position
// read exactly as in order.
TEST(JsonMembers, KeysOutOfDeclaredOrderReadTheSame) {
  // Members come back in declared order, and scritto is 0 even for the input that gives it 7.
  const std::string read = R"(ok {"primo":"a","scritto":0,"secondo":2,"terzo":"c"})";
  struct Case {
    std::string input;
    std::string text;
    std::string buffered;
    std::string parsed;
  };
  // A repeated key is an error in the text and buffered forms. The parsed form keeps only the last
  // value, so secondo becomes 3, and the input with primo twice fails for its missing secondo
  // instead.
  const std::vector<Case> cases = {
      {R"({"primo":"a","scritto":7,"secondo":2,"terzo":"c"})", read, read, read},
      {R"({"terzo":"c","secondo":2,"primo":"a"})", read, read, read},
      {R"({"secondo":2,"altro":1,"terzo":"c","primo":"a"})", read, read, read},
      {R"({"secondo":2,"primo":"a","secondo":3})", "duplicate field `secondo` at line 1 column 34",
       "duplicate field `secondo`", R"(ok {"primo":"a","scritto":0,"secondo":3,"terzo":null})"},
      {R"({"primo":"a","primo":"b"})", "duplicate field `primo` at line 1 column 20", "duplicate field `primo`",
       "missing field `secondo`"},
      {R"({"primo":"a","terzo":"c"})", "missing field `secondo` at line 1 column 25", "missing field `secondo`",
       "missing field `secondo`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text<Ordine>(c.input), c.text) << c.input;
    EXPECT_EQ(read_held<Ordine>(c.input, json::ValueForm::Buffered), c.buffered) << c.input;
    EXPECT_EQ(read_held<Ordine>(c.input, json::ValueForm::Parsed), c.parsed) << c.input;
  }

  auto by_position = [](json::Value::Object members) {
    auto r = json::from_value<Ordine>(json::Value{std::move(members)}, json::ValueForm::Buffered);
    return r ? "ok " + json::to_json(*r) : r.error().text();
  };
  // Builds a member known by its number rather than its name; the third value is the position that
  // the reader goes by.
  auto at = [](std::uint64_t position, json::Value value) {
    return json::Member{std::to_string(position), std::move(value), position};
  };
  const json::Value a{std::string("a")}, two{std::uint64_t{2}}, c{std::string("c")};
  // Position 2 is terzo, although it is declared fourth: scritto is write-only and is not counted,
  // so the positions are primo 0, secondo 1, terzo 2.
  EXPECT_EQ(by_position({at(2, c), at(1, two), at(0, a)}), read);
  // A member given once by name and once by position counts as a duplicate.
  EXPECT_EQ(by_position({{"secondo", two}, at(0, a), at(1, two)}), "duplicate field `secondo`");
}

// Each member written is reported with its key, those of flattened parts included; a part
// with a writer of its own writes its keys where the record stands.
TEST(JsonMembers, FlattenedPartsWriteTheirKeysInPlaceAndEachKeyWrittenIsReported) {
  struct Case {
    Avviso avviso;
    std::string text;
    std::vector<std::string> keys;
  };
  // The second case is all empty: reason is still written, because MotivoSotto does not test for
  // an empty text, while codice is left out and so not reported either.
  const std::vector<Case> cases = {
      {{{"r", "c"}, "w", {{"z", json::Value{std::uint64_t{1}}}}},
       R"({"reason":"r","codice":"c","chi":"w","z":1})",
       {"reason", "codice", "chi", "z"}},
      {{{"", ""}, "", {}}, R"({"reason":"","chi":""})", {"reason", "chi"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_json(c.avviso), c.text);
    json::Writer w;
    std::vector<std::string> keys;
    // write_fields writes members only, so the caller opens and closes the object; the result must
    // match what to_json gives.
    w.begin_object();
    json::write_fields(w, c.avviso, [&](std::string_view key) { keys.emplace_back(key); });
    w.end_object();
    EXPECT_EQ(w.text(), c.text);
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

}  // namespace
