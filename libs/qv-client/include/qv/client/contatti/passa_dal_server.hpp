#pragma once
// "Passa dal server" belongs to the account: each device keeps a copy with a generation (a
// time in ms), carries it in what it sends to our own address, takes a newer one reported by
// another of our devices, and announces its own changes.

#include <cstdint>
#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/base/store.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::uint64_t kLimiteGenerazioneMs = 31'622'400'000;

enum class EsitoDelFratello : std::uint8_t { Niente = 0, Presa = 1, FratelloIndietro = 2 };

// After repairing an "on" whose generation is missing or too far ahead.
[[nodiscard]] std::expected<store::PassaDalServer, ClientError> passa_dal_server_state(store::Store& store, std::uint64_t now_ms);
[[nodiscard]] std::expected<std::optional<store::PassaDalServer>, ClientError> passa_dal_server_for_recipient(
    store::Store& store, const protocol::IdentityAddress& recipient, const protocol::IdentityAddress& own,
    std::uint64_t now_ms);
// `nudge`: the message was the content-free typing body.
[[nodiscard]] std::expected<EsitoDelFratello, ClientError> merge_passa_dal_server_from_sibling(
    store::Store& store, const protocol::IdentityAddress& sender, const protocol::IdentityAddress& own,
    std::uint64_t generation, std::optional<bool> value, bool nudge, std::uint64_t now_ms);
// How many of our devices were told; 0 when nothing was pending.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_passa_dal_server(
    Engine& engine);

}  // namespace qv::client
