#include "qv/regole/testo/incolla.hpp"

#include <algorithm>
#include <array>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::size_t kCodeDigits = 9;

constexpr std::array<char32_t, 37> kBmpDigitZeros = {
    0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66,
    0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50,
    0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
};

constexpr std::array<char32_t, 5> kDictatedDigitZeros = {0x0030, 0x0660, 0x06F0, 0x0966, 0xFF10};

constexpr std::array<std::string_view, 7> kLinkPrefixes = {"qv1:", "qvg1:", "qvg2:", "qvg3:", "qvlink", "qv2:", "qv3:"};

template <std::size_t N>
bool in_runs_of_ten(const std::array<char32_t, N>& zeros, char32_t c) {
  return std::ranges::any_of(zeros, [c](char32_t zero) { return c >= zero && c < zero + 10; });
}

bool is_trimmed(char32_t c) { return is_white_space(c) ? c != 0x85 : c >= 0x1C && c <= 0x1F; }

bool is_code_separator(char32_t c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/'; }

}  // namespace

bool is_bmp_decimal_digit(char32_t c) { return in_runs_of_ten(kBmpDigitZeros, c); }

std::string ascii_digits(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    for (char32_t zero : kDictatedDigitZeros) {
      if (c >= zero && c < zero + 10) out += static_cast<char>('0' + (c - zero));
    }
  }
  return out;
}

PastedTextKind classify_pasted_text(std::string_view text, std::string_view own_host) {
  auto trimmed = trim_where(text, is_trimmed);
  if (trimmed.empty()) return PastedTextKind::Other;
  auto lowered = lower_full(trimmed);
  auto contains = [&lowered](std::string_view needle) { return lowered.find(needle) != std::string::npos; };
  if (std::ranges::any_of(kLinkPrefixes, contains)) return PastedTextKind::Link;
  if (contains("morvane:") || contains(own_host) || contains("://")) return PastedTextKind::Link;
  std::size_t digits = 0;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    char32_t c = next_code_point(trimmed, pos);
    if (is_bmp_decimal_digit(c)) {
      ++digits;
    } else if (!is_code_separator(c)) {
      return PastedTextKind::Other;
    }
  }
  return digits == kCodeDigits ? PastedTextKind::DictatedCode : PastedTextKind::Other;
}

bool is_dictated_code(std::string_view text, std::string_view own_host) {
  if (text.empty()) return false;
  return ascii_digits(text).size() == kCodeDigits && classify_pasted_text(text, own_host) != PastedTextKind::Link;
}

}  // namespace qv::regole
