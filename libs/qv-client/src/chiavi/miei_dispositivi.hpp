#pragma once
// Keeping our own other devices in step with this one: the pending request for our name.

#include <string_view>

#include "qv/client/chiavi.hpp"

namespace qv::client {

// Meta "nome_da_chiedere_ai_fratelli_v1" marks the request as pending: it goes once a send
// succeeds, and each run tries again until then.
inline constexpr std::string_view kNomeDaChiedereAiFratelli = "nome_da_chiedere_ai_fratelli_v1";

}  // namespace qv::client
