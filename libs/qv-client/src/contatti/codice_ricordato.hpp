#pragma once
// The last dictated code whose invite opened but could not be accepted (its inviter is a person
// we severed), kept in memory for ten minutes: the same digits then work again, once the person
// is restored, without spending another attempt at the dictating device.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/esecuzione/custodito.hpp"

namespace qv::client {

inline constexpr std::uint64_t kVitaCodiceRicordatoMs = 600'000;

struct CodiceRicordato {
  // Only the ASCII digits of the typed text.
  std::string cifre;
  std::string invito;
  std::uint64_t at_ms = 0;
};

using CodiceDettatoRicordato = esecuzione::Custodito<std::optional<CodiceRicordato>>;

void remember_dictated_code(CodiceDettatoRicordato& slot, std::string_view code, std::string invite_text,
                            std::uint64_t now_ms);
// The invite text remembered for the same digits, typed in any layout, less than ten minutes ago.
std::optional<std::string> recall_dictated_code(CodiceDettatoRicordato& slot, std::string_view text,
                                                std::uint64_t now_ms);
void forget_dictated_code(CodiceDettatoRicordato& slot);

}  // namespace qv::client
