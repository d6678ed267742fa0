/*
 * Decides whether a FileDiretto body is well formed. The session is checked first, then the fields
 * that its step needs; a field the step does not use must be empty, not merely ignored.
 */
#include "qv/protocol/messaggi/file_diretto.hpp"

#include <algorithm>

#include "qv/protocol/messaggi/foto_profilo.hpp"

namespace qv::protocol {
namespace {

constexpr std::size_t kFingerprintPairs = 32;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only lower-case hex passes here, while a fingerprint may use either case.
bool sessione_is_valid(std::string_view s) {
  return s.size() == kSessioneDigits &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool sdp_is_valid(std::string_view sdp) { return !sdp.empty() && sdp.size() <= kMaxDirectSdpBytes; }

}  // namespace

// Wants 32 hex pairs joined by single colons, 95 characters in all. An empty text, a doubled colon
// or one at either end yields an empty piece and fails.
bool is_sha256_fingerprint(std::string_view text) {
  std::size_t pieces = 0;
  while (true) {
    auto colon = text.find(':');
    // Without a colon left, this takes the whole rest, so the last pair is checked like the others
    // before the loop ends.
    auto piece = text.substr(0, colon);
    if (piece.size() != 2 || !is_hex_digit(piece[0]) || !is_hex_digit(piece[1])) return false;
    ++pieces;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return pieces == kFingerprintPairs;
}

bool file_diretto_is_valid(const FileDiretto& body) {
  if (!sessione_is_valid(body.sessione)) return false;
  switch (body.passo) {
    case FileDiretto::Passo::Offerta:
      return sdp_is_valid(body.sdp) && is_sha256_fingerprint(body.impronta) && is_attachment_id(body.allegato);
    case FileDiretto::Passo::Risposta:
      return sdp_is_valid(body.sdp) && is_sha256_fingerprint(body.impronta) && body.allegato.empty();
    case FileDiretto::Passo::Carica:
      return body.sdp.empty() && body.impronta.empty() && is_attachment_id(body.allegato);
  }
  // Reached only when passo holds none of the three values above.
  return false;
}

}  // namespace qv::protocol
