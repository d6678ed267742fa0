#pragma once
// A claimed change delivered: its commit to every other member device and its Welcome to the
// devices it brings in, each sealed once and stored with its idempotency key so that a retry
// sends the same bytes; progress is written back every 8 attempts, and the record is removed
// when nobody is left or kept with the deferred recipients alone.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/transizioni.hpp"

namespace qv::client::gruppi {

struct ConteggioConsegne {
  std::uint64_t consegnati = 0;
  std::uint64_t rimandati = 0;
  std::uint64_t falliti = 0;
  std::vector<std::string> motivi;

  bool operator==(const ConteggioConsegne&) const = default;
};

struct EsitoConsegne {
  ConteggioConsegne commit;
  ConteggioConsegne welcome;

  bool operator==(const EsitoConsegne&) const = default;
};

// A transition older than this gives up recipients it would otherwise defer.
inline constexpr std::uint64_t kEtaDellaTransizioneMs = 2'592'000'000;
// Attempts between two written checkpoints.
inline constexpr std::uint64_t kTentativiPerCheckpoint = 8;

[[nodiscard]] boost::asio::awaitable<std::expected<EsitoConsegne, ClientError>> deliver_transition_envelopes(
    Engine& engine, Transizione t);

// The `error` event naming the recipients a phase missed, when it missed any.
void push_undelivered_report(Engine& engine, UndeliveredKind kind, const ConteggioConsegne& tally, std::string_view what);

// A placeholder username as the first six characters of its tag; any other label as it is.
std::string short_member_label(std::string_view label);
// Keeps the envelopes whose device is still among the targets of their kind.
void retain_buste_for_targets(Transizione& t);

}  // namespace qv::client::gruppi
