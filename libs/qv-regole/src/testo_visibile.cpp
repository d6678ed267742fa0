/*
 * Cleans text in a single pass: malformed bytes, invisible characters and marks beyond four in a
 * row are dropped, and each run of white space becomes one blank between kept characters. Text
 * with nothing left gives no value.
 */
#include "qv/regole/testo_visibile.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::regole {
namespace {

constexpr int kMaxMarks = 4;

bool is_invisible(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) return true;
  auto category = u_charType(c);
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  // The macro does no checks; c comes from U8_NEXT with errors skipped, so it is a valid code
  // point and fits buf.
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> clean_visible_text(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  int marks = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    // Tested before is_invisible because a tab or line feed is also a control character: "a\tb"
    // must give "a b", not "ab".
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      pending_blank = !out.empty();
      marks = 0;
      continue;
    }
    if (is_invisible(c)) continue;
    if (is_mark(c)) {
      if (marks >= kMaxMarks) continue;
      ++marks;
    } else {
      marks = 0;
    }
    if (pending_blank) {
      out.push_back(' ');
      pending_blank = false;
    }
    append_utf8(out, c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace qv::regole
