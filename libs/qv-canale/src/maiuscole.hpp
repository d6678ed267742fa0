#pragma once
// ASCII comparison without case, for the tokens and hex forms that SDP and DTLS fingerprints allow
// in either case.

#include <cstddef>
#include <string_view>

namespace qv::canale {

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto la = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] + 32) : a[i];
    auto lb = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] + 32) : b[i];
    if (la != lb) return false;
  }
  return true;
}

}  // namespace qv::canale
