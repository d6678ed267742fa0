/*
 * Builds a text message body after filtering its mentions, so that each one kept covers a
 * non-empty range of whole UTF-8 characters.
 */
#include "contatti/corpo_di_testo.hpp"

#include <algorithm>

namespace qv::client {
namespace {

bool starts_a_character(std::string_view text, std::uint32_t at) {
  // Continuation bytes look like 10xxxxxx; in a two-byte character at offset 0, offset 1 is
  // refused while 0 and 2 pass.
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

std::vector<protocol::Menzione> clean_mentions(std::string_view text, std::span<const protocol::Menzione> mentions) {
  std::vector<protocol::Menzione> out;
  for (const auto& m : mentions) {
    if (out.size() == kMaxMenzioni) break;
    if (m.fine > text.size() || m.inizio >= m.fine || m.indirizzo.empty()) continue;
    if (!starts_a_character(text, m.inizio) || !starts_a_character(text, m.fine)) continue;
    if (std::ranges::any_of(out, [&](const auto& kept) { return kept.indirizzo == m.indirizzo; })) continue;
    out.push_back(m);
  }
  return out;
}

protocol::MessageBody text_body(std::string text, std::optional<std::string> reply_to,
                                std::span<const protocol::Menzione> mentions) {
  // Filtered before the body is built, because the offsets are checked against text, which is
  // moved away below.
  auto menzioni = clean_mentions(text, mentions);
  return protocol::MessageBody{
      protocol::MessageBody::Text{std::move(text), std::move(reply_to), std::nullopt, std::move(menzioni), std::nullopt}};
}

}  // namespace qv::client
