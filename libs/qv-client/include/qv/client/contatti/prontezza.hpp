#pragma once
// Whether the permission-only mode could be turned on: every other device of ours ready, every
// contact holding a permission of ours, and the migration's two weeks past.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::client {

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

// Fetching our account's signed device list and storing it belongs to the devices' code.
class ElencoDeiMieiDispositivi {
 public:
  virtual ~ElencoDeiMieiDispositivi() = default;
  virtual std::expected<protocol::SignedDeviceList, ClientError> fetch_account_devices(Engine& engine) = 0;
};

// Until the devices' code fetches our list: every fetch fails with `non_connesso`.
std::shared_ptr<ElencoDeiMieiDispositivi> no_account_devices_yet();

std::expected<ProntezzaSoloConPermesso, ClientError> solo_con_permesso_readiness(Engine& engine, std::uint64_t now_ms);

}  // namespace qv::client
