/*
 * Looks up the account key in our own chain in the key directory, starting from the key this
 * device has stored.
 */
#include "dispositivi/elenchi.hpp"

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/chiave_account.hpp"

namespace qv::client {

namespace {

class DirectoryDelleChiavi final : public ElenchiDellAccount {
 public:
  boost::asio::awaitable<std::expected<std::optional<Key32>, ClientError>> account_key_from_registry(
      Engine& engine, const store::Identity& identity) override {
    // The store lock ends with this statement and is not held across the await.
    const Key32 held = load_account_key(*engine.store.lock(), identity);
    co_return co_await own_account_key_from_chain(engine, identity.address, held);
  }
};

}  // namespace

std::shared_ptr<ElenchiDellAccount> lists_from_key_directory() { return std::make_shared<DirectoryDelleChiavi>(); }

}  // namespace qv::client
