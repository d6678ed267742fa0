/*
 * Runs sodium_init once, through a thread-safe function-local static, and aborts on failure.
 */
#include "sodium_init.hpp"

#include <sodium.h>

#include <cstdlib>

namespace qv::crypto {

void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

}  // namespace qv::crypto
