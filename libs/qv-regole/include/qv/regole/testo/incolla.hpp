#pragma once
// What a text pasted or typed into the invite field is: a link, a code read aloud, or neither.

#include <cstdint>
#include <string>
#include <string_view>

#include "qv/regole/link/link.hpp"

namespace qv::regole {

enum class PastedTextKind : std::uint8_t { DictatedCode, Link, Other };

PastedTextKind classify_pasted_text(std::string_view text, std::string_view own_host = kOwnWebHost);
// Nine digits of the scripts a code is read aloud in, whatever lies between them, and no link.
bool is_dictated_code(std::string_view text, std::string_view own_host = kOwnWebHost);
// The digits of the scripts a code is read aloud in, as ASCII digits, in order; every other
// character is left out.
std::string ascii_digits(std::string_view text);
// General category Nd below U+10000.
bool is_bmp_decimal_digit(char32_t c);

}  // namespace qv::regole
