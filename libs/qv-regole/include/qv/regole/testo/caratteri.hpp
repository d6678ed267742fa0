#pragma once
// Character classes of Unicode 16.0 and the UTF-8 walking shared by the text, link, paste
// and file-name rules. The classes are our own tables, so that every build judges a text
// the same way whatever ICU it links.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::regole {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The White_Space property.
bool is_white_space(char32_t c);
// U+0000–U+001F and U+007F–U+009F, less the white-space ones.
bool is_control(char32_t c);
// U+0000–U+001F and U+007F–U+009F, white space included.
bool is_c0_or_c1(char32_t c);
// General category Cf.
bool is_format(char32_t c);
// General category M (Mn, Mc, Me).
bool is_mark(char32_t c);

// The character at `pos`, moving `pos` past it; an ill-formed sequence gives U+FFFD and
// moves past its maximal subpart. `pos` must be before the end.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(ByteView bytes);
// Every ill-formed sequence becomes U+FFFD.
std::string decode_utf8_lossy(ByteView bytes);

// Full Unicode case mapping, the same in every locale.
std::string lower_full(std::string_view text);
std::string upper_full(std::string_view text);
// Only A–Z and a–z are folded.
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Removes White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);
// The position of the first character at or after `pos` that is not White_Space.
std::size_t skip_white_space(std::string_view text, std::size_t pos);
// Removes the characters that `drop` accepts at both ends, or at the start only.
std::string_view trim_where(std::string_view text, bool (*drop)(char32_t));
std::string_view trim_start_where(std::string_view text, bool (*drop)(char32_t));

}  // namespace qv::regole
