#pragma once

namespace qv::crypto {

// libsodium must be initialised once before use; safe to call from any thread, any number
// of times.
void ensure_sodium();

}  // namespace qv::crypto
