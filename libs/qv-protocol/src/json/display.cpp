/*
 * Turns doubles, texts and single characters into the strings shown in error messages and JSON
 * output. Both number formatters share the digits from shortest_digits and then place the point by
 * their own rules. Both quoting functions send their code points through append_escaped, which
 * writes the printable ones with append_utf8.
 */
#include "json/display.hpp"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace qv::protocol::json {
namespace {

// The shortest digits that read back as `value` (without sign), and the place of the
// decimal point: value = 0.d1d2d3... times 10^point.
struct Digits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// Takes the digits from the shortest scientific form and reads the exponent after the 'e', so the
// value has to be finite. 1500 gives "1.5e+03": digits "15" and point 3 + 1 = 4.
Digits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  Digits out;
  out.negative = sci.front() == '-';
  if (out.negative) sci.remove_prefix(1);
  auto e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.point = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;
  return out;
}

}  // namespace

std::string decimal_text(double value) {
  auto [negative, digits, point] = shortest_digits(value);
  std::string out = negative ? "-" : "";
  // 0.0001 arrives as the digit "1" with point -3, so three zeros go in after "0.".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string json_float_text(double value) {
  // Zeros compare equal whatever their sign, so signbit is what keeps "-0.0" apart.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  auto [negative, digits, point] = shortest_digits(value);
  std::string out = negative ? "-" : "";
  const int length = static_cast<int>(digits.size());
  // Whole numbers stay plain up to sixteen places before the point: 1e15 has point 16 and is
  // written out, 1e16 has point 17 and becomes "1e16".
  if (length <= point && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    // The smallest power of ten written plainly is 0.00001, with point -4; 0.000001 has point -5
    // and becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", point - 1);
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence of an already validated text.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // `i` must be inside the text on entry and ends on the next sequence. For the bytes c3 a9, 0xc3
  // & 0x1f is 3, and 3 << 6 joined with 0x29 gives 0xe9.
  auto b = static_cast<unsigned char>(text[i]);
  int extra = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1f) : extra == 2 ? (b & 0x0f) : (b & 0x07);
  ++i;
  for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return cp;
}

bool printable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7f) return false;
  if (cp >= 0x80 && cp < 0xa0) return false;
  return cp != 0xad;
}

void append_escaped(std::string& out, char32_t cp, char quote) {
  switch (cp) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  // Only the surrounding kind of quote is escaped, so an apostrophe stays plain in debug_quoted.
  if (cp == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
  } else if (!printable(cp)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
  } else {
    append_utf8(out, cp);
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // next_code_point moves `i`, so the loop has no step of its own.
  for (std::size_t i = 0; i < text.size();) append_escaped(out, next_code_point(text, i), '"');
  out += '"';
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out += '\'';
  return out;
}

// Does not check for surrogates; parse_escape rules them out before it calls this. 0x20ac falls in
// the three-byte range and gives e2 82 ac.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

}  // namespace qv::protocol::json
