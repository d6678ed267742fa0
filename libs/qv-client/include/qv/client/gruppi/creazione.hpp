#pragma once
// A new group with this device as its only member and administrator. Its delivery token is
// registered before anything of it is saved, and a failure after the group is made forgets it
// from the participant: a failed creation leaves nothing of the group behind.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi/mls/gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client {

struct Engine;
class StatoMls;

// Where the group records are kept.
class RecordDeiGruppi {
 public:
  virtual ~RecordDeiGruppi() = default;
  // The record of a group made here, from its tree: this device holds its whole history and has
  // been in it from the start, and its first key renewal is scheduled.
  [[nodiscard]] virtual std::expected<protocol::GroupInfo, ClientError> record_new_group(
      const gruppi::mls::GroupHandle& group, std::string_view name) = 0;
};

// The caller holds the group operations' lock and refuses an empty name beforehand.
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> create_group(
    Engine& engine, StatoMls& stato, RecordDeiGruppi& records, std::string name, bool aggiungono_solo_amministratori);

}  // namespace qv::client
