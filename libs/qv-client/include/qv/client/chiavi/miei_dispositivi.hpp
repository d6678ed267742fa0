#pragma once
// Keeping our own other devices in step with this one: after a restore, our display name is
// asked of them.

#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace qv::client {

struct Engine;

// Meta "nome_da_chiedere_ai_fratelli_v1" marks the request as pending: it goes once a send
// succeeds, and each run tries again until then.
inline constexpr std::string_view kNomeDaChiedereAiFratelli = "nome_da_chiedere_ai_fratelli_v1";

[[nodiscard]] boost::asio::awaitable<void> ask_siblings_for_name(Engine& engine);

}  // namespace qv::client
