/*
 * Reports a broken invariant through a replaceable hook and then aborts the process. The initial
 * hook prints the message to stderr, with the source position when there is one.
 */
#include "qv/crypto/invariant.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qv {
namespace {

void write_panic(const Panico& panico) {
  if (panico.dove) {
    // The explicit length is needed because a string_view need not end in a NUL.
    std::fprintf(stderr, "invariante violata: %.*s (%s:%u)\n", static_cast<int>(panico.messaggio.size()),
                 panico.messaggio.data(), panico.dove->file_name(), static_cast<unsigned>(panico.dove->line()));
  } else {
    std::fprintf(stderr, "invariante violata: %.*s\n", static_cast<int>(panico.messaggio.size()), panico.messaggio.data());
  }
}

std::atomic<GancioDelPanico> gancio_del_panico{&write_panic};

}  // namespace

// Swaps atomically and returns the previous hook, so the caller can put it back.
GancioDelPanico set_panic_hook(GancioDelPanico gancio) { return gancio_del_panico.exchange(gancio); }

void broken_invariant(std::string_view text, std::source_location dove) {
  gancio_del_panico.load()(Panico{text, dove});
  // A hook that returns still cannot let execution continue past the broken invariant.
  std::abort();
}

}  // namespace qv
