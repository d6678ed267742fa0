#pragma once
// The text that tells the user which members a group delivery did not reach.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::client::gruppi {

enum class UndeliveredKind : std::uint8_t {
  MessaggioDiGruppo,
  CambioDiEpoca,
  InvitoAlGruppo,
  RimozioneDalGruppo,
  UscitaDalGruppo,
};

struct DeliveryCounts {
  std::uint64_t sent = 0;
  std::uint64_t queued = 0;
  std::uint64_t failed = 0;
};

// None when no member was missed.
std::optional<std::string> undelivered_report_text(UndeliveredKind kind, const DeliveryCounts& counts,
                                                   const std::vector<std::string>& texts, std::string_view what);

}  // namespace qv::client::gruppi
