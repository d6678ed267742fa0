#pragma once
// The root key's check value: a fixed payload sealed under the root key in meta, so that a
// wrong key is refused at open, before anything is changed under it.

#include "qv/store/base/store.hpp"

namespace qv::store {

inline constexpr std::string_view kVerificaRadiceKey = "verifica_radice";
inline constexpr std::string_view kVerificaRadicePayload = "morvane/v1/local-store/verifica-radice";

// Read only. CannotOpen when the check value, or (in a store written before it existed) every
// sampled value sealed under the root, fails to open under this key.
[[nodiscard]] Result<void> root_key_verify(Connection& connection, const Key32& root_key);

// Writes the check value when missing, then reads it back under the store's key.
[[nodiscard]] Result<void> root_check_put(Store& store);

}  // namespace qv::store
