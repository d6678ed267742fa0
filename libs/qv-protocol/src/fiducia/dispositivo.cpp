/*
 * Turns loose text about a device into a fixed kind word and a model name for display. Kind text
 * is trimmed, lowered and matched against a short list. Model text is tried against exact
 * identifiers, then family prefixes, then kept as cleaned text, with the family name of the kind
 * as the last resort. Unknown input is no error: it ends as "altro" or as an empty model.
 */
#include "qv/protocol/fiducia/dispositivo.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <unicode/utf8.h>

#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The numbers in an identifier do not follow the trade name: "iPhone14,5" is an iPhone 13 and
// "iPhone14,7" an iPhone 14. Keep the array size equal to the rows, since a spare slot would be an
// empty pair that blank text matches.
constexpr std::array<Pair, 30> kKnownModels{{
    {"iPhone12,1", "iPhone 11"},         {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"}, {"iPhone12,8", "iPhone SE"},
    {"iPhone13,1", "iPhone 12 mini"},    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},     {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone14,4", "iPhone 13 mini"},    {"iPhone14,5", "iPhone 13"},
    {"iPhone14,2", "iPhone 13 Pro"},     {"iPhone14,3", "iPhone 13 Pro Max"},
    {"iPhone14,6", "iPhone SE"},         {"iPhone14,7", "iPhone 14"},
    {"iPhone14,8", "iPhone 14 Plus"},    {"iPhone15,2", "iPhone 14 Pro"},
    {"iPhone15,3", "iPhone 14 Pro Max"}, {"iPhone15,4", "iPhone 15"},
    {"iPhone15,5", "iPhone 15 Plus"},    {"iPhone16,1", "iPhone 15 Pro"},
    {"iPhone16,2", "iPhone 15 Pro Max"}, {"iPhone17,1", "iPhone 16 Pro"},
    {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,3", "iPhone 16"},
    {"iPhone17,4", "iPhone 16 Plus"},    {"iPhone17,5", "iPhone 16e"},
    {"iPhone18,1", "iPhone 17 Pro"},     {"iPhone18,2", "iPhone 17 Pro Max"},
    {"iPhone18,3", "iPhone 17"},         {"iPhone18,4", "iPhone Air"},
}};

// Order does not matter although "Mac" also begins "MacBookPro18,3": the rest, "BookPro18,3", is
// not a number pair, so the search goes on to the longer prefix.
constexpr std::array<Pair, 8> kFamilyPrefixes{{
    {"iPhone", "iPhone"},
    {"iPad", "iPad"},
    {"Mac", "Mac"},
    {"MacBookPro", "Mac"},
    {"MacBookAir", "Mac"},
    {"iMac", "Mac"},
    {"Macmini", "Mac"},
    {"MacPro", "Mac"},
}};

constexpr std::array<std::string_view, 5> kDeviceKinds{"iphone", "ipad", "mac", "android", "browser"};

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first max_chars characters of a valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t max_chars) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // Steps over whole code points, so the cut never falls inside one. For "èab" and a limit of 2, i
  // goes from 0 to 2 to 3, and three bytes are kept.
  for (std::size_t n = 0; n < max_chars && i < length; ++n) U8_FWD_1(s, i, length);
  return text.substr(0, static_cast<std::size_t>(i));
}

}  // namespace

std::string device_kind_from_text(std::string_view text) {
  auto trimmed = detail::to_lower_ascii(detail::trim_white_space(text));
  for (auto kind : kDeviceKinds)
    if (trimmed == kind) return std::string(kind);
  return "altro";
}

std::vector<std::string> normalize_device_kinds(const std::vector<std::string>& texts) {
  std::vector<std::string> kinds;
  // The limit applies before sorting, so the input order decides which texts are kept. Unknown
  // ones stay as "altro" and duplicates are not merged.
  for (std::size_t i = 0; i < texts.size() && i < kMaxDeviceKinds; ++i) kinds.push_back(device_kind_from_text(texts[i]));
  // Sorted so that the same kinds give an equal result whatever order they came in.
  std::stable_sort(kinds.begin(), kinds.end());
  return kinds;
}

std::optional<std::string> device_family_name(std::string_view text) {
  auto kind = device_kind_from_text(text);
  if (kind == "mac") return "Mac";
  if (kind == "ipad") return "iPad";
  if (kind == "iphone") return "iPhone";
  if (kind == "android") return "Android";
  return std::nullopt;
}

// Accepts "18,3" but neither "18," nor "18,3,1", as both sides of the first comma must be digits
// only.
bool is_model_identifier_suffix(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  return all_digits(text.substr(0, comma)) && all_digits(text.substr(comma + 1));
}

std::optional<std::string> model_name_from_text(std::string_view text) {
  auto trimmed = detail::trim_white_space(text);
  // Exact names go first: "iPhone17,1" gives "iPhone 16 Pro", while an identifier not in the
  // table, such as "iPhone99,1", falls through to the plain "iPhone". Unlike the kind, case counts
  // here.
  for (const auto& [identifier, name] : kKnownModels)
    if (trimmed == identifier) return std::string(name);
  for (const auto& [prefix, name] : kFamilyPrefixes)
    if (trimmed.starts_with(prefix) && is_model_identifier_suffix(trimmed.substr(prefix.size()))) return std::string(name);
  return std::nullopt;
}

InfoDispositivo questo_dispositivo_info(std::string_view kind_text, std::string_view model_text) {
  InfoDispositivo info{device_kind_from_text(kind_text), {}};
  auto trimmed = detail::trim_white_space(model_text);
  if (auto name = model_name_from_text(trimmed)) {
    info.modello = std::move(*name);
  } else if (auto cleaned = regole::clean_visible_text_opt(trimmed)) {
    // Cut after cleaning, so removed characters do not use up the limit.
    info.modello = first_chars(*cleaned, kMaxModelloChars);
  }
  // Reached with blank or wholly unusable model text. "browser" and "altro" have no family name,
  // so the model then stays empty.
  if (info.modello.empty()) info.modello = device_family_name(kind_text).value_or("");
  return info;
}

}  // namespace qv::protocol
