#pragma once
// A group record changed and written back as it stands, for the fields the ordinary save keeps
// (the link's and the waiting room's), under one hold of the store mutex, at the engine's time.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>

#include "errore/esiti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::gruppi {

// None, and nothing written, when there is no record that parses.
template <class Change>
std::expected<std::optional<protocol::GroupInfo>, ClientError> change_stored_record(Engine& engine,
                                                                                    std::string_view group_id,
                                                                                    Change&& change) {
  using Scheda = std::optional<protocol::GroupInfo>;
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  auto text = client_result(store::group_get(*store, group_id));
  if (!text) return std::unexpected(text.error());
  if (!*text) return Scheda{};
  auto record = protocol::parse_group_info(as_bytes(**text));
  if (!record) return Scheda{};
  change(*record);
  const auto column = static_cast<std::int64_t>(std::min<std::uint64_t>(now, std::numeric_limits<std::int64_t>::max()));
  if (auto put = client_result(store::group_put(*store, group_id, protocol::serialize_group_info(*record), column));
      !put) {
    return std::unexpected(put.error());
  }
  return Scheda{std::move(*record)};
}

}  // namespace qv::client::gruppi
