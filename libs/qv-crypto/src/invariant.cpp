#include "qv/crypto/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace qv {

void broken_invariant(std::string_view text) {
  std::fprintf(stderr, "invariante violata: %.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace qv
