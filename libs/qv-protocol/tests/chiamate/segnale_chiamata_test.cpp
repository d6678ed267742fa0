/*
 * Checks two entry points on raw bytes: check_call_signal, which accepts or refuses a text for a
 * given signal kind, and read_carico_schermo, which parses a screen payload. Signal texts are
 * judged by size, line count and opening characters, payloads by which keys appear together and by
 * total size. The builders sdp and padding make inputs that sit exactly on a bound, so the case
 * one step past it can fail for that reason alone.
 */
#include <gtest/gtest.h>

#include "qv/protocol/chiamate/segnale_chiamata.hpp"

namespace qv::protocol {
namespace {

// Builds a text with the given number of lines and exactly the given number of bytes. The x filler
// extends the last line, so it adds no line. The line count holds only while bytes is at least 3 +
// 2 * (lines - 1); below that, resize cuts lines off.
std::string sdp(std::size_t bytes, std::size_t lines) {
  std::string out = "v=0";
  for (std::size_t i = 1; i < lines; ++i) out += "\na";
  out.resize(bytes, 'x');
  return out;
}

bool signal(SegnaleChiamata kind, std::string_view text) { return check_call_signal(kind, as_bytes(text)); }

TEST(CallSignal, SdpRule) {
  using enum SegnaleChiamata;
  EXPECT_TRUE(signal(Proposta, sdp(kMaxSdpBytes, kMaxSdpLines)));
  EXPECT_TRUE(signal(Risposta, sdp(kMaxSdpBytes, kMaxSdpLines)));
  EXPECT_FALSE(signal(Proposta, sdp(kMaxSdpBytes + 1, kMaxSdpLines)));
  EXPECT_FALSE(signal(Proposta, sdp(kMaxSdpBytes, kMaxSdpLines + 1)));
  // A final line feed starts no further line.
  EXPECT_TRUE(signal(Proposta, sdp(3000, kMaxSdpLines) + "\n"));
  // One character after the line feed is enough to start a line past the limit.
  EXPECT_FALSE(signal(Proposta, sdp(3000, kMaxSdpLines) + "\na"));
  EXPECT_TRUE(signal(Proposta, "v=0"));
  EXPECT_FALSE(signal(Proposta, "v=1" + std::string(100, 'x')));
  EXPECT_FALSE(signal(Proposta, "v="));
  EXPECT_FALSE(signal(Risposta, ""));
}

TEST(CallSignal, ShortSignals) {
  using enum SegnaleChiamata;
  // An empty candidate is refused, while the three kinds in the loop below may be empty. The
  // 2048-byte bound is the same for all four.
  EXPECT_FALSE(signal(Candidato, ""));
  EXPECT_TRUE(signal(Candidato, std::string(2048, 'c')));
  EXPECT_FALSE(signal(Candidato, std::string(2049, 'c')));
  for (auto kind : {Rifiuto, Chiusura, Accettata}) {
    EXPECT_TRUE(signal(kind, ""));
    EXPECT_TRUE(signal(kind, std::string(2048, 'c')));
    EXPECT_FALSE(signal(kind, std::string(2049, 'c')));
  }
  EXPECT_TRUE(signal(Schermo, R"({"v":1,"capace":true})"));
  EXPECT_FALSE(signal(Schermo, R"({"v":2,"capace":true})"));
}

TEST(ScreenPayload, ShapesAndRules) {
  // A null counts as an absent key, and a repeated key is refused only when it is a known one:
  // capace twice fails, x twice passes. An offer needs su true, seq and neg together; an answer
  // needs neg and excludes su. The largest seq is 2^53 - 1, written as a plain integer, so 1.0 and
  // 1e3 fail.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"v":1,"capace":true})", true},
      {R"({"v":2,"capace":true})", false},
      {R"({"v":1})", false},
      {R"({"v":1,"su":true})", false},
      {R"({"v":1,"su":false,"seq":0})", true},
      {R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=0"})", true},
      {R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=0","capace":true})", false},
      {R"({"v":1,"su":false,"seq":4,"neg":2,"offerta":"v=0"})", false},
      {R"({"v":1,"su":true,"seq":4,"offerta":"v=0"})", false},
      {R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=1"})", false},
      {R"({"v":1,"risposta":"v=0","neg":1})", true},
      {R"({"v":1,"risposta":"v=0","neg":1,"su":false})", false},
      {R"({"v":1,"risposta":"v=0"})", false},
      {R"({"v":1,"risposta":"v=0","offerta":"v=0","neg":1,"su":true,"seq":1})", false},
      {R"([1,true])", true},
      {R"([1,true,null,null,null,null,null,null,null,null])", false},
      {R"([])", false},
      {R"({"v":1,"capace":true,"seq":9007199254740991})", true},
      {R"({"v":1,"capace":true,"seq":9007199254740992})", false},
      {R"({"v":1,"capace":true,"mid":")" + std::string(64, 'm') + R"("})", true},
      {R"({"v":1,"capace":true,"mid":")" + std::string(65, 'm') + R"("})", false},
      {R"({"v":1,"capace":true} {})", false},
      {" \r\n\t" R"({"v":1,"capace":true})" "\n\n", true},
      {R"({"v":1,"capace":true,"capace":false})", false},
      {R"({"v":1,"capace":true,"x":1,"x":2})", true},
      {R"({"v":1,"capace":true,"su":null})", true},
      {R"({"v":1,"capace":true,"seq":-1})", false},
      {R"({"v":1,"capace":true,"seq":1.0})", false},
      {R"({"v":1,"capace":true,"seq":1e3})", false},
      {R"({"v":1,"capace":"true"})", false},
      {R"({"v":1,"capace":true,"mid":"\u00e8"})", true},
      {"", false},
      {"   ", false},
      {"1", false},
      {"null", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(read_carico_schermo(as_bytes(text)).has_value(), valid) << text;

  // The array form is positional, so it must give the same value as the object with those fields.
  EXPECT_EQ(read_carico_schermo(as_bytes(std::string_view("[1,true]"))),
            read_carico_schermo(as_bytes(std::string_view(R"({"v":1,"capace":true})"))));
  auto escaped = read_carico_schermo(as_bytes(std::string_view(R"({"v":1,"capace":true,"mid":"a\"b\u00e8"})")));
  EXPECT_EQ(escaped->mid, "a\"b\u00e8");
}

TEST(ScreenPayload, SizeBounds) {
  auto padding = [](std::size_t total, std::string_view head, std::string_view tail) {
    std::string text(head);
    text += R"(,"pad":")";
    // The 2 reserves room for the closing quote and brace. With the 20-byte control head, text is
    // 28 bytes here, so a total of 2048 takes 2018 fillers. A total too small for the fixed parts
    // would wrap the unsigned subtraction.
    text.append(total - text.size() - 2 - tail.size(), 'p');
    text += "\"";
    text += tail;
    text += "}";
    return text;
  };
  auto control = padding(2048, R"({"v":1,"capace":true)", "");
  ASSERT_EQ(control.size(), 2048u);
  EXPECT_TRUE(read_carico_schermo(as_bytes(control)));
  EXPECT_FALSE(read_carico_schermo(as_bytes(padding(2049, R"({"v":1,"capace":true)", ""))));

  // The payload with an offer passes at 5000 bytes, although the control payload was refused at
  // 2049.
  auto offer = padding(5000, R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=0")", "");
  EXPECT_TRUE(read_carico_schermo(as_bytes(offer)));
  EXPECT_TRUE(read_carico_schermo(as_bytes(padding(kMaxScreenPayloadBytes, R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=0")", ""))));
  EXPECT_FALSE(read_carico_schermo(as_bytes(padding(kMaxScreenPayloadBytes + 1, R"({"v":1,"su":true,"seq":4,"neg":2,"offerta":"v=0")", ""))));
}

}  // namespace
}  // namespace qv::protocol
