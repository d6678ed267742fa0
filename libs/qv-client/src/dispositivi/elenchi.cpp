#include "qv/client/dispositivi/elenchi.hpp"

#include "dispositivi/comune.hpp"

namespace qv::client {

namespace {

class NessunaDirectory final : public ElenchiDellAccount {
 public:
  boost::asio::awaitable<std::expected<std::optional<Key32>, ClientError>> account_key_from_registry(
      Engine&, const store::Identity&) override {
    co_return std::optional<Key32>();
  }
};

}  // namespace

std::shared_ptr<ElenchiDellAccount> no_key_directory_yet() { return std::make_shared<NessunaDirectory>(); }

}  // namespace qv::client
