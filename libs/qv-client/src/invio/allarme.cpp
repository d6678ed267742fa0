/*
 * Rebuilds a typed client error from the alarm's stored JSON, choosing the error by its code and
 * filling it from the positional pieces.
 */
#include "invio/allarme.hpp"

#include <charconv>

namespace qv::client {

namespace {

std::string piece(const std::vector<std::string>& pezzi, std::size_t i) { return i < pezzi.size() ? pezzi[i] : ""; }

// An unsigned decimal with an optional "+"; anything else, or more than 64 bits, is 0.
std::uint64_t number(const std::vector<std::string>& pezzi, std::size_t i) {
  // A list shorter than expected reads as empty text, so a missing number becomes 0 instead of an
  // access past the end.
  std::string_view text = i < pezzi.size() ? std::string_view(pezzi[i]) : std::string_view();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses a partial read: for "12x" from_chars yields 12 but stops at the x, and
  // the result is 0.
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return out;
}

}  // namespace

ClientError stored_alarm_to_error(std::string_view stored) {
  const auto whole = [&] { return errore<Codice::key_transparency>(stored); };
  auto alarm = protocol::json::from_json<AllarmeConservato>(stored);
  if (!alarm) return whole();
  const auto& p = alarm->pezzi;
  if (alarm->codice == "vista_divisa_stessa_dimensione") {
    return errore<Codice::vista_divisa_stessa_dimensione>(piece(p, 0), number(p, 1));
  }
  if (alarm->codice == "vista_divisa_due_radici") return errore<Codice::vista_divisa_due_radici>(piece(p, 0));
  if (alarm->codice == "vista_divisa_storie_diverse") {
    return errore<Codice::vista_divisa_storie_diverse>(piece(p, 0), number(p, 1), number(p, 2));
  }
  return whole();
}

}  // namespace qv::client
