#include "contatti/codice_ricordato.hpp"

#include <algorithm>

namespace qv::client {
namespace {

std::string plain_digits(std::string_view text) {
  std::string out;
  std::ranges::copy_if(text, std::back_inserter(out), [](char c) { return c >= '0' && c <= '9'; });
  return out;
}

}  // namespace

void remember_dictated_code(CodiceDettatoRicordato& slot, std::string_view code, std::string invite_text,
                            std::uint64_t now_ms) {
  *slot.lock() = CodiceRicordato{plain_digits(code), std::move(invite_text), now_ms};
}

std::optional<std::string> recall_dictated_code(CodiceDettatoRicordato& slot, std::string_view text,
                                                std::uint64_t now_ms) {
  const std::string cifre = plain_digits(text);
  if (cifre.empty()) return std::nullopt;
  auto held = slot.lock();
  if (!*held || (*held)->cifre != cifre) return std::nullopt;
  // A time ahead of the clock counts as none gone by.
  const std::uint64_t passati = now_ms > (*held)->at_ms ? now_ms - (*held)->at_ms : 0;
  if (passati >= kVitaCodiceRicordatoMs) return std::nullopt;
  return (*held)->invito;
}

void forget_dictated_code(CodiceDettatoRicordato& slot) { slot.lock()->reset(); }

}  // namespace qv::client
