/*
 * Reads JSON straight from the text in one forward pass, and builds a tree of values only in
 * read_any. Reads move index_ with peek and eat, mostly after skip_ws, which returns the next
 * significant byte without eating it, or a negative number at the end of the text. parse_str
 * decodes strings with escapes into scratch_, so the view it returns may be overwritten by the
 * next string read. depth_ is the nesting budget that refuse_compound and skip_within_depth check.
 * Failures come back as values that carry a line and column.
 */
#include "qv/protocol/json/text_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "json/display.hpp"
#include "json/scan.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::protocol::json {
namespace {

constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kControl = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kTrailingComma = "trailing comma";

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Keeps, for every key, its last member, the keys in byte order. In place: a command's body or
// a signal is a handful of members, sorted without the merge's buffer or a second vector.
void sort_members(Value::Object& members) {
  auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
  if (members.size() <= 16) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      // Only a strictly smaller key moves, so equal keys keep the order of the text, which the
      // pass that keeps the last one relies on.
      if (!by_key(members[i], members[i - 1])) continue;
      Member moved = std::move(members[i]);
      std::size_t j = i;
      for (; j > 0 && by_key(moved, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
      members[j] = std::move(moved);
    }
  } else {
    // An unstable sort could reorder equal keys and so keep the wrong one.
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  // `kept` counts the members kept so far and never passes `i`. From b:1, a:2, b:3 the sort makes
  // a:2, b:1, b:3, and the last b then overwrites the one before it, leaving a:2, b:3.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (kept > 0 && members[kept - 1].key == members[i].key) {
      members[kept - 1] = std::move(members[i]);
    } else {
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
}

}  // namespace

std::string found_text(const Number& number) {
  return std::visit(
      [](auto n) -> std::string {
        if constexpr (std::is_same_v<decltype(n), double>) {
          return found::floating(n);
        } else {
          return found::integer(n);
        }
      },
      number);
}

JsonError TextReader::error_at(std::size_t index, std::string_view message, JsonError::Kind kind) const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {kind, std::string(message), line, column};
}

// Leaves an existing position alone, so an error from a nested read keeps the place where it
// arose; others get the current index_.
JsonError TextReader::fix(JsonError error) const {
  if (error.has_position()) return error;
  auto placed = error_at(index_, error.message, error.kind);
  return placed;
}

int TextReader::skip_ws() {
  for (;;) {
    int c = peek();
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      eat();
    } else {
      return c;
    }
  }
}

Result<void> TextReader::end() {
  if (skip_ws() >= 0) return std::unexpected(peek_error(kTrailingCharacters, JsonError::Kind::Syntax));
  return {};
}

// `rest` is the word without its first letter, which the caller has already eaten. Each byte is
// eaten before it is compared, so index_ is past the wrong byte when the error is made.
Result<void> TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = peek();
    if (c < 0) return std::unexpected(error_here(kEofValue, JsonError::Kind::Eof));
    eat();
    if (c != static_cast<unsigned char>(expected)) {
      return std::unexpected(error_here("expected ident", JsonError::Kind::Syntax));
    }
  }
  return {};
}

// Expects the value's first byte next, with whitespace already skipped. A scalar is read
// completely before it is named, so a malformed one reports its own syntax error instead of a
// wrong type, and the position lies after the value. Brackets are named without being eaten.
JsonError TextReader::peek_invalid_type(std::string_view expected) {
  int c = peek();
  JsonError err;
  switch (c) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return ok.error();
      err = invalid_type(found::null(), expected);
      break;
    case 't':
      eat();
      if (auto ok = parse_ident("rue"); !ok) return ok.error();
      err = invalid_type(found::boolean(true), expected);
      break;
    case 'f':
      eat();
      if (auto ok = parse_ident("alse"); !ok) return ok.error();
      err = invalid_type(found::boolean(false), expected);
      break;
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return s.error();
      err = invalid_type(found::string(*s), expected);
      break;
    }
    case '[':
      err = invalid_type(found::sequence(), expected);
      break;
    case '{':
      err = invalid_type(found::map(), expected);
      break;
    default:
      if (c == '-' || is_digit(c)) {
        auto n = parse_number();
        if (!n) return n.error();
        err = invalid_type(found_text(*n), expected);
        break;
      }
      return peek_error(kExpectedValue, JsonError::Kind::Syntax);
  }
  return fix(std::move(err));
}

Result<std::uint16_t> TextReader::decode_hex_escape() {
  if (index_ + 4 > text_.size()) {
    // Moving to the end makes the error point at the end of the text, not at the start of the
    // cut-off digits.
    index_ = text_.size();
    return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_digit(static_cast<unsigned char>(text_[index_]));
    eat();
    if (v < 0) return std::unexpected(error_here(kInvalidEscape, JsonError::Kind::Syntax));
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

// Entered with the backslash eaten. The decoded bytes are appended to scratch_, so parse_str must
// already have copied the run before the backslash there, or the pieces would end up out of order.
Result<void> TextReader::parse_escape() {
  int c = peek();
  if (c < 0) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
  eat();
  switch (c) {
    case '"': scratch_.push_back('"'); return {};
    case '\\': scratch_.push_back('\\'); return {};
    case '/': scratch_.push_back('/'); return {};
    case 'b': scratch_.push_back('\b'); return {};
    case 'f': scratch_.push_back('\f'); return {};
    case 'n': scratch_.push_back('\n'); return {};
    case 'r': scratch_.push_back('\r'); return {};
    case 't': scratch_.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error_here(kInvalidEscape, JsonError::Kind::Syntax));
  }
  auto first = decode_hex_escape();
  if (!first) return std::unexpected(first.error());
  std::uint32_t cp = *first;
  // A low surrogate stands for nothing without a high one before it, and append_utf8 would write
  // it as bytes that are not UTF-8.
  if (cp >= 0xdc00 && cp <= 0xdfff) {
    return std::unexpected(error_here("lone leading surrogate in hex escape", JsonError::Kind::Syntax));
  }
  if (cp >= 0xd800 && cp <= 0xdbff) {
    for (char want : {'\\', 'u'}) {
      int next = peek();
      if (next < 0) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
      eat();
      if (next != want) {
        return std::unexpected(error_here("unexpected end of hex escape", JsonError::Kind::Syntax));
      }
    }
    auto second = decode_hex_escape();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xdc00 || *second > 0xdfff) {
      return std::unexpected(error_here("lone leading surrogate in hex escape", JsonError::Kind::Syntax));
    }
    // Each half carries ten bits. For d83d and de00, 0x3d << 10 is 0xf400, joined with 0x200 it is
    // 0xf600, and adding 0x10000 gives 0x1f600.
    cp = (((cp - 0xd800) << 10) | (*second - 0xdc00u)) + 0x10000;
  }
  append_utf8(scratch_, cp);
  return {};
}

// Entered with the opening quote eaten; on success index_ ends after the closing one. Without
// escapes the result is a view of the text itself, with no copy; otherwise it is a view of
// scratch_.
Result<std::string_view> TextReader::parse_str() {
  scratch_.clear();
  std::size_t start = index_;
  bool copied = false;
  // Escapes decode to valid UTF-8: only the bytes taken as they stand need checking.
  bool non_ascii = false;
  for (;;) {
    // The call may set non_ascii but does not clear it, so one flag covers all the runs of the
    // string.
    index_ = detail::next_special(text_, index_, non_ascii);
    if (index_ == text_.size()) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
    char c = text_[index_];
    if (c == '"') {
      std::string_view out;
      if (!copied) {
        out = text_.substr(start, index_ - start);
      } else {
        scratch_.append(text_.substr(start, index_ - start));
        out = scratch_;
      }
      ++index_;
      if (non_ascii && !is_utf8(out)) {
        return std::unexpected(error_here("invalid unicode code point", JsonError::Kind::Syntax));
      }
      return out;
    }
    if (c == '\\') {
      // For `a\nb` this copies "a", parse_escape adds the line feed, and the branch for the
      // closing quote adds "b".
      scratch_.append(text_.substr(start, index_ - start));
      copied = true;
      ++index_;
      if (auto ok = parse_escape(); !ok) return std::unexpected(ok.error());
      start = index_;
      continue;
    }
    // next_special stops only at a quote, a backslash or a control character, so only the last is
    // left here.
    ++index_;
    return std::unexpected(error_here(kControl, JsonError::Kind::Syntax));
  }
}

// Numbers keep up to 64 bits of significand. One whose significand fits well inside them is
// rounded to the nearest double; a longer one is computed as the service's reader computes it,
// a power of ten applied in floating point, so that it shows the same digits in an error text.
namespace {

// The limit is 18446744073709551615, so 1844674407370955161 can still take a 5 but not a 6. The
// test has to come before the multiplication, which would wrap.
bool overflows_u64(std::uint64_t value, int digit) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return value >= max / 10 && (value > max / 10 || static_cast<std::uint64_t>(digit) > max % 10);
}

bool overflows_i32(std::int32_t value, int digit) {
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

// Built on the first call and kept. Index i holds 10^i, up to 1e308, the largest power of ten a
// double can hold. Each entry is parsed on its own, so no rounding error builds up along the
// table.
const std::array<double, 309>& powers_of_ten() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::strtod(("1e" + std::to_string(i)).c_str(), nullptr);
    return t;
  }();
  return table;
}

// A significand this large may have lost its last digits to the 64 bits; no writer of ours gives
// one, since a double's shortest digits are at most seventeen.
constexpr std::uint64_t kLongSignificand = std::numeric_limits<std::uint64_t>::max() / 10;

}  // namespace

// The nearest double, so that the shortest digits the writer gives any double read back as that
// double and a rewritten record keeps its numbers.
Result<double> TextReader::float_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent) {
  if (significand < kLongSignificand) {
    // The significand's twenty digits at most leave the rest for the exponent; bounding them so
    // also shows GCC that the letter after them stays inside the array.
    char text[48];
    // 25 with exponent -1 becomes the text "25e-1", which from_chars rounds once, to 2.5.
    char* end = std::to_chars(text, text + 24, significand).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;
    double f = 0.0;
    if (std::from_chars(text, end, f).ec == std::errc::result_out_of_range) {
      // Below 2^64 times a power of ten that is not positive, only an underflow is out of range.
      if (exponent > 0) return std::unexpected(error_here("number out of range", JsonError::Kind::Syntax));
      f = 0.0;
    }
    // The sign goes on last, so a negative number that underflows gives -0.0.
    return positive ? f : -f;
  }
  // 18446744073709551616 arrives here as 1844674407370955161 with exponent 1, and is multiplied by
  // 10 below.
  double f = static_cast<double>(significand);
  const auto& pow10 = powers_of_ten();
  for (;;) {
    // Negating the smallest int32 would overflow, so its magnitude, 2^31, is given directly.
    auto magnitude = exponent == std::numeric_limits<std::int32_t>::min()
                         ? std::uint64_t{1} << 31
                         : static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        if (std::isinf(f)) return std::unexpected(error_here("number out of range", JsonError::Kind::Syntax));
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    // Zero stays zero under further division, so a hugely negative exponent ends the loop after a
    // few rounds.
    if (f == 0.0) break;
    if (exponent >= 0) return std::unexpected(error_here("number out of range", JsonError::Kind::Syntax));
    // The table stops at 1e308, so an exponent of -400 is applied as a division by 1e308 and then
    // one by 1e92.
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// Entered with the 'e' still to be eaten. `start` is the power of ten the digits read so far
// already need: 1.5e3 comes as 15 with start -1, and -1 + 3 makes it 15 times 10^2.
Result<double> TextReader::parse_exponent(bool positive, std::uint64_t significand, std::int32_t start) {
  eat();
  bool positive_exp = true;
  if (peek() == '+') {
    eat();
  } else if (peek() == '-') {
    eat();
    positive_exp = false;
  }
  int c = peek();
  if (c < 0) return std::unexpected(error_here(kEofValue, JsonError::Kind::Eof));
  eat();
  if (!is_digit(c)) return std::unexpected(error_here(kInvalidNumber, JsonError::Kind::Syntax));
  std::int32_t exp = c - '0';
  while (is_digit(peek())) {
    int digit = peek() - '0';
    eat();
    // An exponent beyond int32 settles the result without computing it: out of range for a
    // positive one on a non-zero significand, else zero, as in 0e9999999999 or 1e-9999999999. The
    // digits left are still eaten, so that reading goes on after the number.
    if (overflows_i32(exp, digit)) {
      if (significand != 0 && positive_exp) {
        return std::unexpected(error_here("number out of range", JsonError::Kind::Syntax));
      }
      while (is_digit(peek())) eat();
      return positive ? 0.0 : -0.0;
    }
    exp = exp * 10 + digit;
  }
  // Added in 64 bits, because `start` and `exp` together can leave the int32 range. The clamped
  // ends still lie far outside the exponents a double can hold.
  std::int64_t final_exp = positive_exp ? std::int64_t{start} + exp : std::int64_t{start} - exp;
  final_exp = std::clamp<std::int64_t>(final_exp, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
  return float_from_parts(positive, significand, static_cast<std::int32_t>(final_exp));
}

// Entered with the point still to be eaten. Each fraction digit extends the significand and lowers
// the exponent by one: for 12.50 it starts from 12 with exponent 0 and ends at 1250 with exponent
// -2.
Result<double> TextReader::parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent) {
  eat();
  while (is_digit(peek())) {
    int digit = peek() - '0';
    if (overflows_u64(significand, digit)) {
      // Further digits no longer count.
      while (is_digit(peek())) eat();
      if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, exponent);
      return float_from_parts(positive, significand, exponent);
    }
    eat();
    significand = significand * 10 + static_cast<std::uint64_t>(digit);
    --exponent;
  }
  if (exponent == 0) {
    if (peek() < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    return std::unexpected(peek_error(kInvalidNumber, JsonError::Kind::Syntax));
  }
  if (peek() == 'e' || peek() == 'E') return parse_exponent(positive, significand, exponent);
  return float_from_parts(positive, significand, exponent);
}

// The way a number is written decides its type: 5 is a uint64_t, -5 an int64_t, 5.0 and 5e0 are
// doubles, and so is an integer too large for its integer type.
Result<Number> TextReader::parse_number() {
  bool positive = peek() != '-';
  if (!positive) eat();
  int c = peek();
  if (c < 0) return std::unexpected(error_here(kEofValue, JsonError::Kind::Eof));
  eat();
  std::uint64_t significand = 0;
  auto as_number = [](Result<double> f) -> Result<Number> {
    if (!f) return std::unexpected(std::move(f).error());
    return Number{*f};
  };
  if (c == '0') {
    // JSON allows no leading zeros, so 01 is refused while 0, 0.5 and 0e1 go on.
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber, JsonError::Kind::Syntax));
  } else if (is_digit(c)) {
    significand = static_cast<std::uint64_t>(c - '0');
    while (is_digit(peek())) {
      int digit = peek() - '0';
      // The digit that does not fit has not been eaten yet, so the loop below counts it too:
      // 18446744073709551616 keeps 1844674407370955161 and gets exponent 1.
      if (overflows_u64(significand, digit)) {
        // Too long for 64 bits: the further integer digits only scale it.
        std::int32_t exponent = 0;
        while (is_digit(peek())) {
          eat();
          ++exponent;
        }
        if (peek() == '.') return as_number(parse_decimal(positive, significand, exponent));
        if (peek() == 'e' || peek() == 'E') return as_number(parse_exponent(positive, significand, exponent));
        return as_number(float_from_parts(positive, significand, exponent));
      }
      eat();
      significand = significand * 10 + static_cast<std::uint64_t>(digit);
    }
  } else {
    return std::unexpected(error_here(kInvalidNumber, JsonError::Kind::Syntax));
  }
  if (peek() == '.') return as_number(parse_decimal(positive, significand, 0));
  if (peek() == 'e' || peek() == 'E') return as_number(parse_exponent(positive, significand, 0));
  if (positive) return Number{significand};
  // Unsigned subtraction wraps, so 5 becomes 2^64 - 5, which is -5 as an int64_t. A magnitude of
  // 2^63 still gives the smallest int64_t, while 2^63 + 1 comes out positive and becomes a double
  // below.
  auto negated = static_cast<std::int64_t>(0 - significand);
  // -0 and magnitudes beyond the signed range are floating.
  if (negated >= 0) return Number{-static_cast<double>(significand)};
  return Number{negated};
}

Result<bool> TextReader::read_bool() {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
  if (c == 't' || c == 'f') {
    eat();
    if (auto ok = parse_ident(c == 't' ? "rue" : "alse"); !ok) return std::unexpected(ok.error());
    return c == 't';
  }
  return std::unexpected(peek_invalid_type("a boolean"));
}

// Answers false with nothing but whitespace eaten, so the caller can go on to read the value
// itself. Once an 'n' is met, the rest has to spell null.
Result<bool> TextReader::take_null() {
  if (skip_ws() != 'n') return false;
  eat();
  if (auto ok = parse_ident("ull"); !ok) return std::unexpected(ok.error());
  return true;
}

Result<void> TextReader::read_unit(std::string_view expected, bool) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
  if (c != 'n') return std::unexpected(peek_invalid_type(expected));
  eat();
  return parse_ident("ull");
}

// Enters the container and counts it against depth_ before refusing it, so nesting that is too
// deep is reported ahead of the wrong type.
JsonError TextReader::refuse_compound(std::string_view expected) {
  int c = peek();
  if (--depth_ == 0) return peek_error(kRecursion, JsonError::Kind::Syntax);
  eat();
  auto refused = invalid_type(c == '[' ? found::sequence() : found::map(), expected);
  ++depth_;
  (void)(c == '[' ? end_seq() : end_map());
  // The result of end_seq or end_map is dropped, but what it ate still moves the position: `[ ]`
  // is refused at column 3, `[1]` at column 1.
  return fix(std::move(refused));
}

// Brackets go through refuse_compound, which steps inside before it reports; read_unit would name
// the container from outside, through peek_invalid_type.
Result<void> TextReader::read_unit_any(std::string_view expected) {
  int c = skip_ws();
  if (c == '[' || c == '{') return std::unexpected(refuse_compound(expected));
  return read_unit(expected);
}

Result<void> TextReader::parse_object_colon() {
  int c = skip_ws();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(peek_error(kEofObject, JsonError::Kind::Eof));
  return std::unexpected(peek_error("expected `:`", JsonError::Kind::Syntax));
}

// Eats the closing bracket that seq_step leaves in place. A comma is eaten first, to tell the
// trailing one in `[1,]` from a further element as in `[1,2]`.
Result<void> TextReader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (skip_ws() == ']') return std::unexpected(peek_error(kTrailingComma, JsonError::Kind::Syntax));
    return std::unexpected(peek_error(kTrailingCharacters, JsonError::Kind::Syntax));
  }
  if (c < 0) return std::unexpected(peek_error(kEofList, JsonError::Kind::Eof));
  return std::unexpected(peek_error(kTrailingCharacters, JsonError::Kind::Syntax));
}

Result<void> TextReader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    eat();
    return {};
  }
  // Called trailing whatever follows it, unlike in end_seq.
  if (c == ',') return std::unexpected(peek_error(kTrailingComma, JsonError::Kind::Syntax));
  if (c < 0) return std::unexpected(peek_error(kEofObject, JsonError::Kind::Eof));
  return std::unexpected(peek_error(kTrailingCharacters, JsonError::Kind::Syntax));
}

// True means that an element should start at index_; false means that the closing bracket is next,
// left for end_seq. `first` belongs to the caller, starts as true, and must be the same flag for
// all steps of one array.
Result<bool> TextReader::seq_step(bool& first) {
  int c = skip_ws();
  if (c == ']') return false;
  // A comma before the first element takes the next branch and stays unread, so that it is met
  // where a value should start.
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_error("expected `,` or `]`", JsonError::Kind::Syntax));
    first = false;
  } else {
    return std::unexpected(peek_error(kEofList, JsonError::Kind::Eof));
  }
  if (c == ']') return std::unexpected(peek_error(kTrailingComma, JsonError::Kind::Syntax));
  if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
  return true;
}

// An empty optional means that the closing brace is next, left for end_map. The key is a view from
// parse_str and must be copied or compared before the value is read, which may overwrite scratch_.
// The colon is not eaten here.
Result<std::optional<std::string_view>> TextReader::map_key(bool& first) {
  int c = skip_ws();
  if (c == '}') return std::optional<std::string_view>{};
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c >= 0) {
    if (!first) return std::unexpected(peek_error("expected `,` or `}`", JsonError::Kind::Syntax));
    first = false;
  } else {
    return std::unexpected(peek_error(kEofObject, JsonError::Kind::Eof));
  }
  if (c == '"') {
    eat();
    auto key = parse_str();
    if (!key) return std::unexpected(key.error());
    return std::optional<std::string_view>{*key};
  }
  if (c == '}') return std::unexpected(peek_error(kTrailingComma, JsonError::Kind::Syntax));
  if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
  return std::unexpected(peek_error("key must be a string", JsonError::Kind::Syntax));
}

// Checks a string without decoding it: escape letters and hex digits are verified, while the
// pairing of surrogates and UTF-8 are checked only in parse_str.
Result<void> TextReader::ignore_str() {
  for (;;) {
    int c = peek();
    if (c < 0) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
    eat();
    if (c == '"') return {};
    if (c == '\\') {
      int e = peek();
      if (e < 0) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
      eat();
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          for (int k = 0; k < 4; ++k) {
            int h = peek();
            if (h < 0) return std::unexpected(error_here(kEofString, JsonError::Kind::Eof));
            eat();
            if (hex_digit(h) < 0) return std::unexpected(error_here(kInvalidEscape, JsonError::Kind::Syntax));
          }
          break;
        default:
          return std::unexpected(error_here(kInvalidEscape, JsonError::Kind::Syntax));
      }
    } else if (c < 0x20) {
      return std::unexpected(error_here(kControl, JsonError::Kind::Syntax));
    }
  }
}

// Follows the grammar without computing a value, so 1e999 passes here although parse_number
// reports it as out of range.
Result<void> TextReader::ignore_number() {
  if (peek() == '-') eat();
  int c = peek();
  if (c >= 0) eat();
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber, JsonError::Kind::Syntax));
  } else if (is_digit(c)) {
    while (is_digit(peek())) eat();
  } else {
    return std::unexpected(error_here(kInvalidNumber, JsonError::Kind::Syntax));
  }
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber, JsonError::Kind::Syntax));
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    int d = peek();
    if (d >= 0) eat();
    if (!is_digit(d)) return std::unexpected(error_here(kInvalidNumber, JsonError::Kind::Syntax));
    while (is_digit(peek())) eat();
  }
  return {};
}

// Without recursion: the open brackets are kept on a stack of their own, so a skipped member
// may nest as deep as the text allows unless the reader's own limit is asked for.
Result<void> TextReader::skip() { return skip_nesting(false); }

Result<void> TextReader::skip_within_depth() { return skip_nesting(true); }

// Each round of the outer loop reads a scalar or opens a container, then closes those that end
// there and, inside an object, eats the next key and colon, so that the next round begins at a
// value. For `[[1],2]` the stack grows to two, drops to one after the inner bracket, and 2 is read
// in the round after that.
Result<void> TextReader::skip_nesting(bool within_depth) {
  // Strings and numbers checked as a read checks them where the limit is asked for.
  const auto string_after_quote = [&]() -> Result<void> {
    // ignore_str leaves scratch_ alone, while parse_str below overwrites it.
    if (!within_depth) return ignore_str();
    auto text = parse_str();
    if (!text) return std::unexpected(std::move(text).error());
    return {};
  };
  std::vector<char> open;
  for (;;) {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    bool opened = false;
    switch (c) {
      case 'n': eat(); if (auto ok = parse_ident("ull"); !ok) return ok; break;
      case 't': eat(); if (auto ok = parse_ident("rue"); !ok) return ok; break;
      case 'f': eat(); if (auto ok = parse_ident("alse"); !ok) return ok; break;
      case '"': eat(); if (auto ok = string_after_quote(); !ok) return ok; break;
      case '[':
      case '{':
        // As a container read here would: the open ones below count against the budget.
        if (within_depth && static_cast<int>(open.size()) + 1 >= depth_) {
          return std::unexpected(peek_error(kRecursion, JsonError::Kind::Syntax));
        }
        eat();
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (!within_depth) {
            if (auto ok = ignore_number(); !ok) return ok;
          } else if (auto number = parse_number(); !number) {
            return std::unexpected(std::move(number).error());
          }
          break;
        }
        return std::unexpected(peek_error(kExpectedValue, JsonError::Kind::Syntax));
    }
    if (open.empty()) return {};
    // Right after an opening bracket no comma may come; after a finished value one may.
    bool accept_comma = !opened;
    // Close every container that ends here; stop at the start of the next element.
    for (;;) {
      int d = skip_ws();
      char frame = open.back();
      // The next round demands a value, or the key step below a key, so the closing bracket in
      // `[1,]` is refused there.
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        open.pop_back();
        if (open.empty()) return {};
        // The container just closed is itself a finished element of the one around it.
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject, JsonError::Kind::Eof));
      }
      if (accept_comma) {
        return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`",
                                          JsonError::Kind::Syntax));
      }
      break;
    }
    if (open.back() == '{') {
      int k = skip_ws();
      if (k == '"') {
        eat();
        if (auto ok = string_after_quote(); !ok) return ok;
      } else if (k < 0) {
        return std::unexpected(peek_error(kEofObject, JsonError::Kind::Eof));
      } else {
        return std::unexpected(peek_error("key must be a string", JsonError::Kind::Syntax));
      }
      int colon = skip_ws();
      if (colon == ':') {
        eat();
      } else if (colon < 0) {
        return std::unexpected(peek_error(kEofObject, JsonError::Kind::Eof));
      } else {
        return std::unexpected(peek_error("expected `:`", JsonError::Kind::Syntax));
      }
    }
  }
}

// Copies the text, since the view may lie in scratch_. A well-formed value of another type is
// skipped and gives an empty optional, so only malformed input is an error.
Result<std::optional<std::string>> TextReader::read_text_or_skip() {
  if (skip_ws() == '"') {
    eat();
    auto s = parse_str();
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>{std::string(*s)};
  }
  if (auto skipped = skip(); !skipped) return std::unexpected(skipped.error());
  return std::optional<std::string>{};
}

// Builds the whole value, calling itself for nested ones and handing `form` down, so that objects
// at every level are treated alike. An array of integers from 0 to 255 is stored as octets, any
// other as a list of values.
Result<Value> TextReader::read_any(ValueForm form) {
  int c = skip_ws();
  if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
  Value out;
  switch (c) {
    case 'n':
      eat();
      if (auto ok = parse_ident("ull"); !ok) return std::unexpected(ok.error());
      return out;
    case 't':
    case 'f': {
      auto b = read_bool();
      if (!b) return std::unexpected(b.error());
      out.data = *b;
      return out;
    }
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return std::unexpected(s.error());
      out.data = std::string(*s);
      return out;
    }
    case '[': {
      auto done = compound<'['>([&]() -> Result<void> {
        Seq seq(*this);
        // Bytes stay octets until an element that is not one turns up.
        Value::Octets octets;
        Value::Array items;
        bool all_octets = true;
        for (;;) {
          auto more = seq.next([&](TextReader& r) -> Result<void> {
            // A byte is taken straight from its digits, without a value of its own.
            if (all_octets && is_digit(r.skip_ws())) {
              auto n = r.parse_number();
              if (!n) return std::unexpected(n.error());
              if (const auto* u = std::get_if<std::uint64_t>(&*n); u && *u <= 0xff) {
                octets.push_back(static_cast<std::uint8_t>(*u));
                return {};
              }
              all_octets = false;
              // For 1, 2, 300 the two octets are turned into values first and 300 is added after
              // them, so the elements keep their order.
              items = expand_octets(octets);
              octets = {};
              Value number;
              std::visit([&](auto v) { number.data = v; }, *n);
              items.push_back(std::move(number));
              return {};
            }
            auto item = r.read_any(form);
            if (!item) return std::unexpected(item.error());
            if (all_octets) {
              if (const auto* u = item->get_if<std::uint64_t>(); u && *u <= 0xff) {
                octets.push_back(static_cast<std::uint8_t>(*u));
                return {};
              }
              all_octets = false;
              items = expand_octets(octets);
              octets = {};
            }
            items.push_back(std::move(*item));
            return {};
          });
          if (!more) return std::unexpected(more.error());
          if (!*more) break;
        }
        // An empty array is stored as a list of values, since nothing in it shows that it holds
        // bytes.
        if (all_octets && !octets.empty()) {
          out.data = std::move(octets);
        } else {
          out.data = std::move(items);
        }
        return {};
      });
      if (!done) return std::unexpected(done.error());
      return out;
    }
    case '{': {
      auto done = compound<'{'>([&]() -> Result<void> {
        Map map(*this);
        Value::Object members;
        for (;;) {
          auto key = map.next_key();
          if (!key) return std::unexpected(key.error());
          if (!*key) break;
          // Copied now, because reading the member's value may overwrite the scratch_ that the key
          // points into.
          std::string name(**key);
          auto item = map.value([&](TextReader& r) { return r.read_any(form); });
          if (!item) return std::unexpected(item.error());
          members.push_back({std::move(name), std::move(*item)});
        }
        // With another form the members stay as they were written, in order and with repeated
        // keys.
        if (form == ValueForm::Parsed) sort_members(members);
        out.data = std::move(members);
        return {};
      });
      if (!done) return std::unexpected(done.error());
      return out;
    }
    default:
      if (c == '-' || is_digit(c)) {
        auto n = parse_number();
        if (!n) return std::unexpected(n.error());
        std::visit([&](auto v) { out.data = v; }, *n);
        return out;
      }
      return std::unexpected(peek_error(kExpectedValue, JsonError::Kind::Syntax));
  }
}

}  // namespace qv::protocol::json
