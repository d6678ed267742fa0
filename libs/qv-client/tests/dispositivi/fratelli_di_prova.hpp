#pragma once
// The account's other devices as the devices tests see them: a sender that reaches the active
// siblings of the account's list (or the one asked for), except those told to stay out of
// reach, and records every body it was handed.

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "qv/client/invio.hpp"

namespace qv::client::test {

class FratelliDiProva final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody body, std::optional<Uuid> target) override {
    ++chiamate;
    if (fallisce_alla == chiamate) co_return std::unexpected(errore<Codice::non_connesso>());
    inviati.emplace_back(std::move(body), target);
    std::vector<Uuid> reached;
    for (const auto& id : fratelli) {
      if ((!target || *target == id) && !fuori_portata.contains(id)) reached.push_back(id);
    }
    co_return reached;
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::unexpected(errore<Codice::non_connesso>());
  }

  std::vector<Uuid> fratelli;
  std::set<Uuid> fuori_portata;
  // The call, counted from 1, that fails.
  unsigned fallisce_alla = 0;
  unsigned chiamate = 0;
  std::vector<std::pair<protocol::MessageBody, std::optional<Uuid>>> inviati;
};

}  // namespace qv::client::test
