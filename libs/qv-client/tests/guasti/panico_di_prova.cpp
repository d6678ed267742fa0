/*
 * Two ways to end the process on purpose, both carrying text that must not reach a report.
 */
#include "guasti/panico_di_prova.hpp"

#include <stdexcept>
#include <thread>

#include "qv/crypto/invariant.hpp"

namespace qv::client::guasti::prova {

// Keep the call exactly two lines below: the test compares this number with the first frame's
// line.
const std::uint32_t kRigaDelPanico = __LINE__ + 2;
[[gnu::noinline]] void break_an_invariant() {
  broken_invariant("piantato: mario@example.com 0123456789abcdef");
}

[[gnu::noinline]] void throw_on_a_worker() {
  std::thread([] { throw std::runtime_error("piantato: mario@example.com"); }).join();
  std::abort();
}

}  // namespace qv::client::guasti::prova
