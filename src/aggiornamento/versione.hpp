#pragma once
// Semantic versions (major.minor.patch, an optional pre-release, build data ignored) and
// their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop {

struct Versione {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated identifiers after "-"; none for a release.
  std::vector<std::string> pre;

  static std::optional<Versione> parse(std::string_view testo);
  // Build data aside, as precedence is defined: a pre-release comes before its release.
  std::strong_ordering operator<=>(const Versione& altra) const;
  bool operator==(const Versione& altra) const { return (*this <=> altra) == 0; }
};

}  // namespace qv::desktop
