// Our own device list's cache and the store mutex: a seal reads the cache under the store mutex,
// so the fetch of our own list checks a fresh copy without holding the cache while it waits for
// the store.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "chiavi/stato_dell_area.hpp"
#include "con_servizio.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

TEST(LucchettiDellElenco, AFreshCopyIsCheckedWithTheCacheFreeWhileTheStoreIsHeld) {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  AccountProprio account = create_own_account(servizio, client, "carla");
  Engine& engine = test_engine(client);
  {
    auto copia = stato_di(engine.chiavi).own_list_cache.lock();
    copia->list = account.list;
    copia->stored_at = engine.orologio->adesso();
  }
  auto own = own_identity(engine);
  ASSERT_TRUE(own);

  std::future<std::expected<protocol::SignedDeviceList, ClientError>> fetched;
  std::future<void> cache_taken;
  {
    auto store = engine.store.lock();
    fetched = std::async(std::launch::async, [&] { return run(client, refresh_device_list(engine, "carla", **own)); });
    // Long enough for the fetch to reach the store and wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cache_taken = std::async(std::launch::async, [&] { (void)stato_di(engine.chiavi).own_list_cache.lock(); });
    EXPECT_EQ(cache_taken.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the fetch held the cache while it waited for the store";
  }
  cache_taken.get();
  auto list = fetched.get();
  ASSERT_TRUE(list) << error_text(list.error());
  EXPECT_EQ(list->epoch, account.list.epoch);
}

}  // namespace
}  // namespace qv::client::test
