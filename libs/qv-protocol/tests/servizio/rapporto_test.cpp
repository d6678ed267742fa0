/*
 * Pins the JSON text of Rapporto, its frames and its TipoGuasto tag, as written and as read back,
 * down to the wording of errors. One fixture report and its exact text, panic() and kPanic, anchor
 * the report tests: the round trips start from them, and most malformed texts are kPanic with one
 * fragment swapped. Tables pair a text with the result of error_message, where "ok" stands for a
 * successful read. Frames and tags are also read on their own, and frames from an already held
 * value too.
 */
#include "qv/protocol/servizio/rapporto.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_check.hpp"

namespace qv::protocol {
namespace {

using collaudo::error_message;
using collaudo::error_text;

FrameDelRapporto frame_at(std::string file, std::uint32_t riga) {
  FrameDelRapporto f;
  f.file = std::move(file);
  f.riga = riga;
  return f;
}

// Sets nothing optional, so kPanic can show those members left out of the text. piattaforma and
// volte keep their defaults, which come out as windows and 1.
Rapporto panic() {
  Rapporto r;
  r.app = "morvane";
  r.build = 42;
  r.sistema = "10.0";
  r.dispositivo = "pc";
  r.tipo = TipoGuasto::Panico;
  r.ora = 7200;
  r.frame = {frame_at("src/main.rs", 12)};
  r.firma = std::string(32, 'a');
  return r;
}

constexpr std::string_view kPanic =
    R"({"formato":"morvane/guasto/v1","piattaforma":"windows","app":"morvane","build":42,"sistema":"10.0",)"
    R"("dispositivo":"pc","tipo":"panico","ora":7200,"frame":[{"file":"src/main.rs","riga":12}],)"
    R"("firma":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","volte":1})";

TEST(Rapporto, APanicReportWithoutItsOptionalMembers) {
  EXPECT_EQ(serialize_rapporto(panic()), kPanic);
  auto back = read_rapporto(kPanic);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, panic());
}

TEST(Rapporto, EveryMemberSurvivesAWriteAndARead) {
  Rapporto r = panic();
  r.piattaforma = Piattaforma::Android;
  r.api = 33;
  r.abi = "arm64";
  r.memoria = "8G";
  r.tipo = TipoGuasto::Nativo;
  r.segnale = -11;
  r.eccezione = 3;
  r.codice = -4;
  // The largest u32, which must survive; one more, 4294967296, is refused in MalformedInputs.
  r.durata_s = 4294967295u;
  r.classe = "C";
  r.causa = "why";
  // The first frame has no member set and must still be written, as {}, so that the number and
  // order of frames are kept.
  r.frame = {{}, {"b", "i", 16, "k", "m", "f", 1}};
  r.volte = 3;
  const std::string text = serialize_rapporto(r);
  EXPECT_NE(text.find(R"("segnale":-11,)"), std::string::npos);
  EXPECT_NE(text.find(R"("frame":[{},{"bin":"b","id":"i","off":16,"classe":"k","metodo":"m","file":"f","riga":1}])"),
            std::string::npos);
  auto back = read_rapporto(text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, r);
}

TEST(Rapporto, MalformedInputs) {
  const std::string base(kPanic);
  // Swaps the first occurrence only. from has to occur in kPanic: otherwise find returns npos and
  // replace throws std::out_of_range.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = base;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    std::string_view error;
  };
  // Null for an optional member reads as absent, hence the ok. The six-element array stops before
  // `api`, the seventh member, and is refused even though an object may leave api out.
  const Case cases[] = {
      {replaced(R"("volte":1)", R"("volte":1,"x":1)"),
       "unknown field `x`, expected one of `formato`, `piattaforma`, `app`, `build`, `sistema`, `dispositivo`, "
       "`api`, `abi`, `memoria`, `tipo`, `segnale`, `eccezione`, `codice`, `durata_s`, `classe`, `causa`, `ora`, "
       "`frame`, `firma`, `volte`"},
      {replaced(R"("riga":12)", R"("riga":12,"colonna":1)"),
       "unknown field `colonna`, expected one of `bin`, `id`, `off`, `classe`, `metodo`, `file`, `riga`"},
      {replaced(R"("panico")", R"("Crash")"),
       "unknown variant `Crash`, expected one of `crash`, `blocco`, `anr`, `panico`, `nativo`"},
      {replaced(R"("windows")", R"("linux")"),
       "unknown variant `linux`, expected one of `ios`, `mac`, `android`, `windows`"},
      {replaced(R"("frame":[{"file":"src/main.rs","riga":12}],)", ""), "missing field `frame`"},
      {replaced(R"("volte":1)", R"("volte":1,"volte":2)"), "duplicate field `volte`"},
      {replaced(R"("ora":7200)", R"("ora":7200,"durata_s":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {replaced(R"("ora":7200)", R"("ora":7200,"segnale":null,"causa":null)"), "ok"},
      {R"(["morvane/guasto/v1","windows","a",1,"s","d"])",
       "invalid length 6, expected struct Rapporto with 20 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(read_rapporto(c.text)), c.error) << c.text;
}

TEST(FrameDelRapporto, ReadingRules) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Unlike the report, a frame in array form may stop early: three of its seven values are enough.
  // An eighth value is reported as trailing characters, not as a wrong length.
  const Case cases[] = {
      {"{}", "ok"},
      {R"({"riga":null})", "ok"},
      {R"(["x",null,4096])", "ok"},
      {R"([null,null,null,null,null,null,null,null])", "trailing characters"},
      {R"({"riga":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"off":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"file":"a","file":"b"})", "duplicate field `file`"},
      {R"("x")", "invalid type: string \"x\", expected struct FrameDelRapporto"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<FrameDelRapporto>(c.text)), c.error) << c.text;
  auto frame = json::from_json<FrameDelRapporto>(R"(["x",null,4096])");
  ASSERT_TRUE(frame);
  // The null in second place leaves id unset, and the members after off keep their defaults.
  FrameDelRapporto expected;
  expected.bin = "x";
  expected.off = 4096;
  EXPECT_EQ(*frame, expected);
}

TEST(TipoGuasto, TagForms) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // A tag may also be a map from its name to null. Names are matched by case, so ANR is unknown
  // although anr is listed.
  const Case cases[] = {
      {R"({"anr":null})", "ok"},
      {R"("ANR")", "unknown variant `ANR`, expected one of `crash`, `blocco`, `anr`, `panico`, `nativo`"},
      {"3", "expected value"},
      {R"({"anr":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_message(json::from_json<TipoGuasto>(c.text)), c.error) << c.text;
}

// A record that refuses unlisted keys refuses an integer key past its last member too.
TEST(FrameDelRapporto, HeldIntegerKeysNameMembersByPosition) {
  // Builds an object whose single key is the number, both as text and as an integer position.
  // Counting from zero, 5 is file (bin, id, off, classe, metodo, file) and 7 is one past riga.
  auto held = [](std::uint64_t position) {
    return json::Value{json::Value::Object{{std::to_string(position), json::Value{std::string("f.cpp")}, position}}};
  };
  auto frame = json::from_value<FrameDelRapporto>(held(5), json::ValueForm::Buffered);
  ASSERT_TRUE(frame) << error_text(frame);
  EXPECT_EQ(frame->file, "f.cpp");
  EXPECT_EQ(error_message(json::from_value<FrameDelRapporto>(held(7), json::ValueForm::Buffered)),
            "invalid value: integer `7`, expected field index 0 <= i < 7");
}

}  // namespace
}  // namespace qv::protocol
