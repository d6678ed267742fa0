#pragma once

#include <string_view>

namespace qv {

// A condition that cannot fail unless the program itself is broken: reports the text on
// standard error and aborts.
[[noreturn]] void broken_invariant(std::string_view text);

}  // namespace qv
