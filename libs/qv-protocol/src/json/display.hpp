#pragma once
// How the error texts show found values: numbers in plain decimal without exponent, texts
// and characters quoted with their special characters escaped.

#include <string>
#include <string_view>

namespace qv::protocol::json {

// Shortest digits that read back as the same double, never in exponent form: 1 for 1.0,
// 1000 for 1e3, 0.0001 for 1e-4.
std::string decimal_text(double value);
// A float as the writer puts it in JSON: 1.0, 0.001, 1e21, 1.5e-7.
std::string json_float_text(double value);
std::string debug_quoted(std::string_view text);
std::string debug_char(char32_t c);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace qv::protocol::json
