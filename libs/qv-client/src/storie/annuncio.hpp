#pragma once
// The stories capability told to the account: the device that signs the device list puts the
// stories bit of each device in it; any other device tells its siblings. One announcement runs
// at a time in the process; a sibling's news starts at most one every five minutes.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "storie/stato.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::uint64_t kFinestraDaUnFratelloMs = 300'000;
inline constexpr std::uint64_t kPausaDelRifiutoMs = 86'400'000;

using CapacitaDellElenco = std::vector<std::pair<Uuid, std::uint64_t>>;

bool can_sign_device_list(Engine& engine);
// Per entry of the fetched list, in order: 0 or the stories bit it should carry.
CapacitaDellElenco desired_capacita(std::span<const protocol::DeviceEntry> entries, const CapacitaDellElenco& capacita,
                                    const Uuid& own, const protocol::Annuncio& annuncio);

struct VaiOra {
  // `da_un_fratello_ms` before this start, given back when the start fails.
  std::uint64_t prima = 0;
};
struct AspettaMs {
  std::uint64_t ms = 0;
};
struct Niente {};
using TurnoDaUnFratello = std::variant<VaiOra, AspettaMs, Niente>;

TurnoDaUnFratello sibling_announce_slot(Engine& engine);
[[nodiscard]] boost::asio::awaitable<void> announce_after_sibling(TurnoDaUnFratello turno, Engine& engine);
// Holds the engine only weakly while it waits for its turn.
[[nodiscard]] boost::asio::awaitable<void> stories_announce_task(std::weak_ptr<Engine> engine);

}  // namespace qv::client
