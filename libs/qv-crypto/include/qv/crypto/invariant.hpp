#pragma once

#include <optional>
#include <source_location>
#include <string_view>

namespace qv {

// What a panic tells its hook: the place, when one is known, and the message.
struct Panico {
  std::string_view messaggio;
  // None for a panic with no place of its own, such as an exception nobody caught.
  std::optional<std::source_location> dove;
};

using GancioDelPanico = void (*)(const Panico&);

// Installs the hook that a broken invariant runs before the process aborts, and gives back the
// one it replaces, which the new hook runs after its own work. The first hook writes the message
// and its place on standard error.
GancioDelPanico set_panic_hook(GancioDelPanico gancio);

// A condition that cannot fail unless the program itself is broken: runs the panic hook on the
// failing thread, then aborts.
[[noreturn]] void broken_invariant(std::string_view text, std::source_location dove = std::source_location::current());

}  // namespace qv
