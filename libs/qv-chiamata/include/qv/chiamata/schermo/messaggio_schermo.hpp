#pragma once
// The payload of a "schermo" call signal: a capability or share-state notice, a screen offer
// or its answer. Its reader is strict and small and builds no JSON tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::chiamata {

inline constexpr std::uint64_t kMaxSeqSchermo = (std::uint64_t{1} << 53) - 1;

struct MessaggioSchermo {
  std::optional<std::uint64_t> seq;
  std::optional<std::uint64_t> neg;
  std::optional<std::string> mid;
  std::optional<std::string> offerta;
  std::optional<std::string> risposta;
  std::optional<bool> capace;
  std::optional<bool> su;
  std::optional<bool> protetto;

  bool operator==(const MessaggioSchermo&) const = default;
};

std::string scrivi_messaggio_schermo(const MessaggioSchermo& messaggio);
// Nothing when the text breaks any rule of the format.
std::optional<MessaggioSchermo> leggi_messaggio_schermo(std::string_view text);

}  // namespace qv::chiamata
