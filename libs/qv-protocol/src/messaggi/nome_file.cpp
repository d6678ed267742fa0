/*
 * Turns a received file name into one fit to show and store: it filters character by character,
 * trims white space, falls back to kDefaultFileName when nothing useful is left, and last cuts the
 * name to kMaxFileNameBytes.
 */
#include "qv/protocol/messaggi/nome_file.hpp"

#include <algorithm>

#include <unicode/utf8.h>

#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

// Zero-width and direction marks, embeddings, overrides, isolates, the byte order mark and control
// characters: they are invisible or reorder the text, so a name could read differently from its
// bytes.
bool is_dropped(UChar32 c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool only_dots(std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c == '.'; }); }

}  // namespace

std::string clean_file_name(std::string_view name) {
  std::string kept;
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    // Moves i past the sequence and sets c negative when it is malformed; start keeps the first
    // byte for the copy below.
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;  // bytes that are not UTF-8 are no character to keep
    if (is_dropped(c)) continue;
    if (c == '/' || c == ':' || c == '\\') kept.push_back('_');
    else kept.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  std::string trimmed(detail::trim_white_space(kept));
  if (trimmed.empty() || only_dots(trimmed)) return std::string(kDefaultFileName);
  if (trimmed.size() > kMaxFileNameBytes) {
    // The cut falls on a character boundary and may leave white space at the new end, hence the
    // second trim.
    trimmed = std::string(detail::trim_white_space(trimmed.substr(0, detail::utf8_prefix_length(trimmed, kMaxFileNameBytes))));
    if (trimmed.empty()) return std::string(kDefaultFileName);
  }
  return trimmed;
}

}  // namespace qv::protocol
