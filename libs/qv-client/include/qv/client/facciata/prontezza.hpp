#pragma once
// Whether the permission-only mode could be turned on: every other device of ours ready, every
// contact holding a permission of ours, and the migration's two weeks past.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/porte.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

class Client;
struct Engine;

namespace prontezza {
struct Pronto {
  bool operator==(const Pronto&) const = default;
};
struct DispositiviIndietro {
  std::uint32_t quanti = 0;
  bool operator==(const DispositiviIndietro&) const = default;
};
struct MigrazioneInCorso {
  std::optional<std::uint64_t> fino_a_ms;
  std::uint32_t contatti_senza_permesso = 0;
  bool operator==(const MigrazioneInCorso&) const = default;
};
}  // namespace prontezza

using ProntezzaSoloConPermesso =
    std::variant<prontezza::Pronto, prontezza::DispositiviIndietro, prontezza::MigrazioneInCorso>;

inline constexpr std::uint64_t kAttesaDellaMigrazioneMs = 1'209'600'000;

// Our account's signed device list, verified and stored. Awaited from tasks on the client's
// runtime, so it must never block it.
// The key directory's own verified list (`refresh_device_list`).
std::shared_ptr<ElencoDeiMieiDispositivi> verified_account_devices();

[[nodiscard]] std::expected<ProntezzaSoloConPermesso, ClientError> solo_con_permesso_readiness(Client& client, std::uint64_t now_ms);

}  // namespace qv::client
