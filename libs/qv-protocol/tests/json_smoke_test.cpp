#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"

namespace json = qv::protocol::json;
using qv::protocol::IdentityAddress;
using qv::protocol::RealmId;

TEST(JsonSmoke, AddressRoundTrip) {
  auto a = json::from_json<IdentityAddress>(R"({"aci":"0123456789ABCDEF0123456789abcdef","realm":{"id":"{00000000-0000-0000-0000-000000000001}","kind":"tenant"}})");
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(json::to_json(*a), R"({"realm":{"kind":"tenant","id":"00000000-0000-0000-0000-000000000001"},"aci":"01234567-89ab-cdef-0123-456789abcdef"})");
  auto b = json::from_json<IdentityAddress>(R"({"realm":{"kind":"tenant"}})");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), "missing field `id` at line 1 column 27");
}
