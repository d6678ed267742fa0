/*
 * Turns a MessaggioSchermo into compact JSON text and reads such text back strictly. Writing puts
 * out the members that are set, in a fixed order, and does not check how they combine. Reading
 * makes one pass with a Reader, whose methods share and advance a single position, and then
 * requires version 1 and one of three member combinations: state, offer or answer. A refusal at
 * any step ends the whole read with nullopt and gives no reason.
 */
#include "qv/chiamata/schermo/messaggio_schermo.hpp"

#include <fmt/format.h>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::chiamata {

namespace {

// Compared with the raw byte count before parsing starts, so it also bounds the strings the parser
// can build.
constexpr std::size_t kMaxText = 19456;
constexpr std::size_t kMaxStateText = 2048;
constexpr std::size_t kMaxMid = 64;
// A skipped member's value may nest this deep, itself included.
constexpr int kMaxSkippedDepth = 17;

// Bytes from 0x20 up that need no escape are copied as they are, so the text must already be valid
// UTF-8 for string() to accept it when read back.
void write_text(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Accepts one object with nothing but blanks around it. A trailing comma fails because string()
  // must find a quote after it. An empty object parses here and is refused later for its missing
  // version.
  std::optional<MessaggioSchermo> read() {
    skip_blanks();
    if (!eat('{')) return std::nullopt;
    skip_blanks();
    if (!eat('}')) {
      for (;;) {
        skip_blanks();
        auto name = string();
        if (!name) return std::nullopt;
        skip_blanks();
        if (!eat(':')) return std::nullopt;
        skip_blanks();
        if (!member(*name)) return std::nullopt;
        skip_blanks();
        if (eat('}')) break;
        if (!eat(',')) return std::nullopt;
      }
    }
    skip_blanks();
    if (pos_ != text_.size()) return std::nullopt;
    // The move empties out_ into the result, so read() serves one call per Reader; v_ is separate
    // and version() still answers afterwards.
    return std::move(out_);
  }

  std::optional<std::uint64_t> version() const { return v_; }

 private:
  bool member(const std::string& name) {
    if (name == "v") return number(v_);
    if (name == "seq") return number(out_.seq);
    if (name == "neg") return number(out_.neg);
    if (name == "capace") return flag(out_.capace);
    if (name == "su") return flag(out_.su);
    if (name == "protetto") return flag(out_.protetto);
    if (name == "mid") return text(out_.mid);
    if (name == "offerta") return text(out_.offerta);
    if (name == "risposta") return text(out_.risposta);
    return skip_value(1);
  }

  // Null leaves the slot empty, exactly like an absent member. A later value for the same name is
  // therefore still accepted, while a repeat after a real value is refused by the slot check in
  // number(), flag() and text().
  bool null() {
    if (text_.substr(pos_).starts_with("null")) {
      pos_ += 4;
      return true;
    }
    return false;
  }

  bool number(std::optional<std::uint64_t>& slot) {
    if (slot) return false;
    if (null()) return true;
    auto start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests for overflow before multiplying. At 1844674407370955161 a next digit 5 gives exactly
      // UINT64_MAX and passes, while 6 lowers the quotient to 1844674407370955160 and is refused.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos_;
    }
    auto digits = pos_ - start;
    // Zero digits covers a minus sign or a quoted number; "0" passes and "07" does not.
    if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) return false;
    slot = value;
    return true;
  }

  bool flag(std::optional<bool>& slot) {
    if (slot) return false;
    if (null()) return true;
    auto rest = text_.substr(pos_);
    if (rest.starts_with("true")) {
      slot = true;
      pos_ += 4;
    } else if (rest.starts_with("false")) {
      slot = false;
      pos_ += 5;
    } else {
      return false;
    }
    return true;
  }

  bool text(std::optional<std::string>& slot) {
    if (slot) return false;
    if (null()) return true;
    auto value = string();
    if (!value) return false;
    slot = std::move(*value);
    return true;
  }

  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  std::optional<std::string> string() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return std::nullopt;
      char c = text_[pos_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      switch (text_[pos_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t code = *unit;
          // A low surrogate is legal only as the second half of a pair, which the next branch
          // consumes together with its high half.
          if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!text_.substr(pos_).starts_with("\\u")) return std::nullopt;
            pos_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          regole::append_utf8(out, code);
          break;
        }
        default: return std::nullopt;
      }
    }
    // Checked on the finished string, so raw bytes are validated together with what the escapes
    // produced.
    if (!regole::is_valid_utf8(as_bytes(out))) return std::nullopt;
    return out;
  }

  // The depth limit bounds the recursion. member() starts at 1, so 17 nested containers pass and
  // an 18th is refused; a plain value inside the 17th is still fine.
  bool skip_value(int depth) {
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (depth > kMaxSkippedDepth) return false;
      char close = c == '{' ? '}' : ']';
      ++pos_;
      skip_blanks();
      if (eat(close)) return true;
      for (;;) {
        skip_blanks();
        if (c == '{') {
          if (!string()) return false;
          skip_blanks();
          if (!eat(':')) return false;
          skip_blanks();
        }
        if (!skip_value(depth + 1)) return false;
        skip_blanks();
        if (eat(close)) return true;
        if (!eat(',')) return false;
      }
    }
    if (c == '"') return string().has_value();
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_).starts_with(word)) {
        pos_ += word.size();
        return true;
      }
    }
    auto start = pos_;
    while (pos_ < text_.size() && std::string_view("0123456789+-.eE").find(text_[pos_]) != std::string_view::npos) ++pos_;
    return pos_ > start;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::uint64_t> v_;
  MessaggioSchermo out_;
};

bool has_valid_shape(const MessaggioSchermo& m, std::size_t text_size) {
  if (m.su && !m.seq) return false;
  if (m.risposta && !m.neg) return false;
  if (m.seq && *m.seq > kMaxSeqSchermo) return false;
  if (m.mid && m.mid->size() > kMaxMid) return false;
  if (m.offerta && !m.offerta->starts_with("v=0")) return false;
  if (m.risposta && !m.risposta->starts_with("v=0")) return false;
  // For capace and su this tests presence, not value, so "capace":false alone is a state message.
  bool state = !m.offerta && !m.risposta && (m.capace || m.su);
  // Here su must be present and true; the first check above already made seq mandatory with it.
  bool offer = m.offerta && m.neg && m.su == true && !m.capace && !m.risposta;
  bool answer = m.risposta && m.neg && !m.offerta && !m.su && !m.capace;
  // The tighter bound counts the whole raw text, blanks and skipped members included; offers and
  // answers have only kMaxText.
  if (state) return text_size <= kMaxStateText;
  return offer || answer;
}

}  // namespace

// Unset members are left out rather than written as null. The literal version must agree with the
// one leggi_messaggio_schermo demands. With only capace true the result is {"v":1,"capace":true}.
std::string scrivi_messaggio_schermo(const MessaggioSchermo& m) {
  std::string out = "{\"v\":1";
  auto flag = [&](std::string_view name, const std::optional<bool>& value) {
    if (value) out += fmt::format(",\"{}\":{}", name, *value ? "true" : "false");
  };
  auto number = [&](std::string_view name, const std::optional<std::uint64_t>& value) {
    if (value) out += fmt::format(",\"{}\":{}", name, *value);
  };
  auto text = [&](std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    out += fmt::format(",\"{}\":", name);
    write_text(out, *value);
  };
  flag("capace", m.capace);
  flag("su", m.su);
  number("seq", m.seq);
  text("mid", m.mid);
  number("neg", m.neg);
  text("offerta", m.offerta);
  text("risposta", m.risposta);
  flag("protetto", m.protetto);
  out.push_back('}');
  return out;
}

std::optional<MessaggioSchermo> leggi_messaggio_schermo(std::string_view text) {
  if (text.size() > kMaxText) return std::nullopt;
  Reader reader(text);
  auto message = reader.read();
  // An absent version compares unequal to 1, so it is refused like a wrong one.
  if (!message || reader.version() != 1 || !has_valid_shape(*message, text.size())) return std::nullopt;
  return message;
}

}  // namespace qv::chiamata
