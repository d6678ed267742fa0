#pragma once
// A broken promise of the code under a fuzz target: said, then the run stops with the input kept.

#include <cstdio>
#include <cstdlib>

namespace qv::fuzz {

[[noreturn]] inline void broken(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

}  // namespace qv::fuzz
