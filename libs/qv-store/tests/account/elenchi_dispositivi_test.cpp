/*
 * Checks the device lists kept per peer address and the seen policies kept per realm, both stored
 * sealed and returned as text. Values go in through the put functions and come back through the
 * getters, with direct SQL used to count rows or fetch sealed bytes. The two differ in their key:
 * a device list becomes unreadable once its peer's scope key is destroyed, while a policy opens
 * with the store's root key.
 */
#include "qv/store/account/elenchi_dispositivi.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {
namespace {

using ElenchiTest = StoreTest;

TEST_F(ElenchiTest, DeviceListsRoundTripReplaceAndVanishWithTheKey) {
  auto s = open();
  EXPECT_FALSE(must(get_device_list(s, address_n(1))).has_value());
  // The uneven spacing and the non-ASCII letter show that the payload comes back exactly as given,
  // not parsed and written out again.
  const std::string first = "{\"dispositivi\": [1, 2],  \"è\": true}";
  must(put_device_list(s, address_n(1), as_bytes(first)));
  must(put_device_list(s, address_n(2), as_bytes("altro")));
  EXPECT_EQ(must(get_device_list(s, address_n(1))), first);
  must(put_device_list(s, address_n(1), as_bytes("secondo")));
  EXPECT_EQ(must(get_device_list(s, address_n(1))), "secondo");
  // Three puts for two addresses leave two rows, so the second put for address 1 replaced its row.
  EXPECT_EQ(query_i64(s.connection(), "SELECT COUNT(*) FROM device_lists"), 2);

  // Destroying the key leaves the row in place, as the count shows, but its list now reads as
  // absent instead of failing. The other peer has its own key and is unaffected.
  must(scope_key_destroy(s, KeyScope::peer(protocol::address_to_text(address_n(1)))));
  EXPECT_FALSE(must(get_device_list(s, address_n(1))).has_value());
  EXPECT_EQ(query_i64(s.connection(), "SELECT COUNT(*) FROM device_lists"), 2);
  EXPECT_EQ(must(get_device_list(s, address_n(2))), "altro");
}

TEST_F(ElenchiTest, RealmsHaveRowsOfTheirOwn) {
  auto s = open();
  const std::string tenant = "realm:6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b";
  EXPECT_FALSE(must(get_seen_policy(s, "realm:PUBLIC")).has_value());
  must(put_seen_policy(s, tenant, as_bytes("del tenant")));
  must(put_seen_policy(s, "realm:PUBLIC", as_bytes("pubblica")));
  EXPECT_EQ(must(get_seen_policy(s, tenant)), "del tenant");
  EXPECT_EQ(must(get_seen_policy(s, "realm:PUBLIC")), "pubblica");
  must(put_seen_policy(s, "realm:PUBLIC", as_bytes("nuova")));
  EXPECT_EQ(must(get_seen_policy(s, "realm:PUBLIC")), "nuova");
  EXPECT_EQ(must(get_seen_policy(s, tenant)), "del tenant");
}

TEST_F(ElenchiTest, PayloadsThatAreNotTextDoNotOpen) {
  auto s = open();
  // 0xff never occurs in UTF-8. The puts accept these bytes; the failure comes only on reading.
  const std::uint8_t not_utf8[] = {0x7b, 0xff, 0x7d};
  must(put_device_list(s, address_n(1), not_utf8));
  must(put_seen_policy(s, "realm:PUBLIC", not_utf8));
  auto list = get_device_list(s, address_n(1));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, StoreError::Kind::CannotOpen);
  auto policy = get_seen_policy(s, "realm:PUBLIC");
  ASSERT_FALSE(policy);
  EXPECT_EQ(policy.error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(ElenchiTest, ThePolicyIsSealedUnderTheRootKey) {
  {
    // The inner scope closes this store before the file is opened again.
    auto s = open();
    must(put_seen_policy(s, "realm:PUBLIC", as_bytes("pubblica")));
  }
  auto s = open();
  auto sealed = query_blob(s.connection(), "SELECT sealed FROM seen_policies");
  EXPECT_EQ(as_text(must(open_sealed_blob(s.root_key(), sealed))), "pubblica");
}

}  // namespace
}  // namespace qv::store::test
