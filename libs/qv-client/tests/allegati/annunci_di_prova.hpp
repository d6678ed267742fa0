#pragma once
// A stand-in for the sending to our other devices that only counts what it is handed, safe to
// read from the test's thread while the runtime's threads send.

#include <atomic>
#include <cstddef>
#include <memory>

#include "qv/client/invio.hpp"
#include "qv/client/porte.hpp"

namespace qv::client::test {

class AnnunciContati final : public OwnDevicesSender {
 public:
  boost::asio::awaitable<std::expected<std::vector<Uuid>, ClientError>> send_to_own_devices(
      Engine&, protocol::MessageBody, std::optional<Uuid>) override {
    ++annunci;
    co_return std::vector<Uuid>{};
  }
  boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state(Engine&, protocol::Contact,
                                                                                  std::uint64_t) override {
    co_return std::expected<void, ClientError>{};
  }
  std::atomic<std::size_t> annunci{0};
};

// Counts the times our profile is told to the contacts.
class ProfiloContato final : public ProfiloAiContatti {
 public:
  boost::asio::awaitable<std::expected<std::uint64_t, ClientError>> announce_name_to_contacts(Engine&) override {
    ++annunci;
    co_return std::uint64_t{0};
  }
  std::atomic<std::size_t> annunci{0};
};

}  // namespace qv::client::test
