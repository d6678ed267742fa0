#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;
using test::query_text;

class OpenTest : public test::StoreTest {};

// Our SQLite's defaults differ from those the store was written for; the open restores them.
TEST_F(OpenTest, ConnectionSettingsHoldAfterOpen) {
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_i64(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(query_i64(c, "PRAGMA secure_delete"), 1);
  EXPECT_EQ(query_i64(c, "PRAGMA synchronous"), 2);
  EXPECT_EQ(query_i64(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_i64(c, "PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(query_i64(c, "PRAGMA auto_vacuum"), 0);
  EXPECT_EQ(query_i64(c, "PRAGMA temp_store"), 0);
}

TEST_F(OpenTest, SynchronousLevelIsRestoredAfterARaise) {
  auto store = open();
  must(pragma_synchronous_set(store.connection(), 1));
  auto saved = must(pragma_synchronous_get(store.connection()));
  must(pragma_synchronous_set(store.connection(), 2));
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 2);
  must(pragma_synchronous_set(store.connection(), saved));
  EXPECT_EQ(must(pragma_synchronous_get(store.connection())), 1);
}

TEST_F(OpenTest, NewFileIsFullyMigratedAndCleanedUp) {
  auto store = open();
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM store_maintenance"), 0);
  EXPECT_EQ(query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'registro_chiamate'"), 1);
}

TEST_F(OpenTest, AWrongRootKeyIsRefusedBeforeAnyChange) {
  {
    auto store = open(1);
    must(meta_put(store, "liste", to_bytes("x")));
  }
  auto before = test::read_file(db_path());
  auto r = store_open(db_path().string(), test::root_key(2));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(test::read_file(db_path()), before);
  auto store = open(1);
  EXPECT_EQ(test::bytes_of(*must(meta_get(store, "liste"))), to_bytes("x"));
}

// A store written before the check value existed is checked against what it holds.
TEST_F(OpenTest, StoresWithoutACheckValueAreCheckedAgainstTheirRootSealedValues) {
  struct Case {
    const char* what;
    const char* insert;
    std::uint8_t writer;
    std::uint8_t opener;
    bool opens;
  };
  const char* meta = "INSERT INTO meta VALUES ('liste', ?1)";
  const char* slot = "INSERT INTO key_slots VALUES ('s', NULL, ?1)";
  const char* prekey = "INSERT INTO prekey_secrets VALUES ('signed', 1, ?1)";
  const Case cases[] = {
      {"meta, same key", meta, 1, 1, true},         {"meta, other key", meta, 1, 2, false},
      {"key slot, same key", slot, 1, 1, true},     {"key slot, other key", slot, 1, 2, false},
      {"prekey, same key", prekey, 1, 1, true},     {"prekey, other key", prekey, 1, 2, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder_.path);
    std::filesystem::create_directories(folder_.path);
    {
      auto conn = test::raw_database(db_path(), 26);
      auto blob = seal_blob(test::root_key(c.writer).expose(), Bytes(32, 5));
      auto stmt = must(conn.prepare(c.insert));
      must(stmt.bind(1, blob).run());
      // A plain marker is no evidence either way.
      must(conn.exec("INSERT INTO meta VALUES ('profilo_da_scegliere', x'01')"));
    }
    auto r = store_open(db_path().string(), test::root_key(c.opener));
    EXPECT_EQ(r.has_value(), c.opens) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().kind, StoreError::Kind::CannotOpen) << c.what;
    }
  }
}

TEST_F(OpenTest, EmptyOlderStoreTakesAnyKeyAndThenOnlyThatKey) {
  { auto conn = test::raw_database(db_path(), 20); }
  { auto store = open(3); }
  EXPECT_EQ(store_open(db_path().string(), test::root_key(4)).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(OpenTest, AfterAWipeTheSameKeyStillOpensAndAnotherDoesNot) {
  {
    auto store = open(1);
    must(store_wipe_all(store));
  }
  EXPECT_EQ(store_open(db_path().string(), test::root_key(2)).error().kind, StoreError::Kind::CannotOpen);
  open(1);
}

TEST_F(OpenTest, InvalidPathsFailAsDatabaseErrors) {
  for (std::string path : {std::string("a\0b", 3), std::string("\xff\xfe"), std::string("/nessuna/cartella/x.qvdb")}) {
    auto r = store_open(path, test::root_key(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, StoreError::Kind::Database);
  }
}

TEST_F(OpenTest, InMemoryStoreIsMigratedAndEmpty) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  EXPECT_EQ(query_i64(store.connection(), "PRAGMA user_version"), kSchemaVersion);
  EXPECT_TRUE(must(store_is_blank(store)));
  EXPECT_EQ(query_text(store.connection(), "PRAGMA journal_mode"), "memory");
}

}  // namespace
}  // namespace qv::store
