#include "qv/store/base/indice_cieco.hpp"

#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::store {
namespace {

using test::must;

// What a column holds decides whether it names an index: only a blob of exactly 32 bytes does.
TEST(IndiceCieco, OnlyABlobOfThirtyTwoBytesIsAnIndex) {
  auto c = must(Connection::open(":memory:", 0x06));
  struct Case {
    std::string_view name;
    std::string_view value_sql;
    bool index;
  };
  const std::vector<Case> cases = {
      {"32 bytes", "zeroblob(32)", true},
      {"31 bytes", "zeroblob(31)", false},
      {"33 bytes", "zeroblob(33)", false},
      {"its hex as text", "lower(hex(zeroblob(32)))", false},
      {"NULL", "NULL", false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    auto stmt = must(c.prepare("SELECT " + std::string(t.value_sql)));
    must(stmt.require_row());
    EXPECT_EQ(indice_cieco_at(stmt, 0).has_value(), t.index);
  }
}

// An index goes into a statement as its bytes and comes back the same; meta keys carry its hex.
TEST(IndiceCieco, IsBoundAsItsBytesAndNamedByItsHex) {
  Bytes bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  auto idx = *IndiceCieco::from_bytes(bytes);
  EXPECT_EQ(idx.hex(), to_hex(bytes));
  auto c = must(Connection::open(":memory:", 0x06));
  auto stmt = must(c.prepare("SELECT typeof(?1), ?1"));
  stmt.bind(1, idx);
  must(stmt.require_row());
  EXPECT_EQ(must(stmt.text(0)), "blob");
  EXPECT_EQ(indice_cieco_at(stmt, 1), idx);
}

}  // namespace
}  // namespace qv::store
