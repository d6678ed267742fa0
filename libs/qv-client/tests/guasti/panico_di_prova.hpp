#pragma once
// Panics at fixed places, compiled with line tables in every build so that their frames show.

#include <cstdint>

namespace qv::client::guasti::prova {

// The line of the broken invariant below.
extern const std::uint32_t kRigaDelPanico;

[[noreturn]] void break_an_invariant();
// On a thread of its own; the process ends there.
[[noreturn]] void throw_on_a_worker();

}  // namespace qv::client::guasti::prova
