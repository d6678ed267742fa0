/*
 * Checks the records of a re-entry: the pending record, the account key pair, the clean-up mark
 * and the install that swaps in a new device identity. A pending record is stored first and then
 * ends in one of three ways: dropped, abandoned with the clean-up mark left behind, or cleared by
 * a successful install. An install either replaces everything or changes nothing. The last test
 * traces SQLite to see that the durable steps raise the synchronous level before they write and
 * put it back afterwards.
 */
#include "qv/store/account/rientro.hpp"

#include <sqlite3.h>

#include <functional>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;

const protocol::IdentityAddress kOwn{protocol::RealmId::public_realm(),
                                     *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};

// The same number gives the same pair each time, so tests can name keys by number. The second
// secret is filled with the seed plus 100, which keeps the two halves of a pair different.
protocol::IdentityKeyPair keys(std::uint8_t seed) {
  Key32 s;
  s.fill(seed);
  Key32 d;
  d.fill(static_cast<std::uint8_t>(seed + 100));
  return *protocol::identity_keys_from_seeds(s, d);
}

bool same_pair(const protocol::IdentityKeyPair& a, const protocol::IdentityKeyPair& b) {
  return a.signing_seed.expose() == b.signing_seed.expose() && a.dh_secret.expose() == b.dh_secret.expose() &&
         a.verifying == b.verifying;
}

// What the connection runs around the writes: "sync=N" for each level set, "write" for each
// write to meta.
struct Trace {
  // SQLite holds a pointer to this object and one trace callback per connection, so a second Trace
  // on the same connection would replace the first.
  explicit Trace(Connection& c) : conn(c) { sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &Trace::on, this); }
  // An empty mask removes the callback, so later statements do not reach an object that is gone.
  ~Trace() { sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr); }
  static int on(unsigned, void* self, void* stmt, void*) {
    // sqlite3_sql gives the text as prepared, with parameters unexpanded, so the prefixes below
    // match whatever values are bound.
    std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    auto& steps = static_cast<Trace*>(self)->steps;
    // The prefix is 19 characters long, so the rest is the level. Its equals sign keeps out
    // statements that only read the level.
    if (sql.starts_with("PRAGMA synchronous=")) steps.push_back("sync=" + sql.substr(19));
    if (sql.starts_with("INSERT OR REPLACE INTO meta") || sql.starts_with("DELETE FROM meta")) {
      // Writes in a row count as one step, so an install with many writes still shows a single
      // "write" between the two levels.
      if (steps.empty() || steps.back() != "write") steps.push_back("write");
    }
    return 0;
  }
  Connection& conn;
  std::vector<std::string> steps;
};

class RientroTest : public test::OpenStoreTest {
 protected:
  void with_identity() {
    auto own = keys(1);
    must(identity_save(s(), kOwn, "anna.1", own.signing_seed, own.dh_secret));
  }

  // The count is 0 once a cleanup has run and 1 while one is waiting.
  std::int64_t maintenance_rows() {
    return test::query_i64(s().connection(), "SELECT COUNT(*) FROM store_maintenance");
  }

  // Installs device keys 2 and account keys 3 with prekeys 41 and 42. Only the previous account
  // key varies, so the tests can check against these fixed values.
  Result<void> install(const std::optional<protocol::IdentityKeyPair>& previous) {
    Bytes signed_secret(32, 7);
    Bytes kem_secret(64, 8);
    return install_rientro_identity(s(), keys(2), device, keys(3), previous, {41, signed_secret},
                                    {42, kem_secret});
  }

  const Uuid device = *Uuid::parse("6f1c1d2e-0a3b-4c5d-8e9f-a0b1c2d3e4f5");
};

TEST_F(RientroTest, NothingStored) {
  EXPECT_EQ(must(load_account_private_key(s())), std::nullopt);
  EXPECT_FALSE(must(has_profilo_da_svuotare(s())));
}

TEST_F(RientroTest, AccountKeyPairIsStoredUnderTheDeviceIdentity) {
  with_identity();
  must(store_account_private_key(s(), keys(5)));
  auto loaded = must(load_account_private_key(s()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(same_pair(*loaded, keys(5)));
  // The record carries the username and address of the stored identity, which is why storing an
  // account key needs one.
  auto record = *raw("chiave_account_privata");
  EXPECT_NE(record.find(R"("username":"anna.1")"), std::string::npos) << record;
  EXPECT_NE(record.find(R"("aci":"0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")"), std::string::npos) << record;
  EXPECT_NE(record.find(R"("signing_seed":")" + to_hex(keys(5).signing_seed.view())), std::string::npos);
  EXPECT_NE(record.find(R"("dh_secret":")" + to_hex(keys(5).dh_secret.view())), std::string::npos);

  must(store_previous_account_key(s(), keys(6)));
  EXPECT_NE(raw("chiave_account_precedente_da_ricifrare_v1")->find(to_hex(keys(6).signing_seed.view())),
            std::string::npos);
}

TEST_F(RientroTest, AccountKeyRecordsNeedAnIdentity) {
  // All three calls run before the loop starts, on a store where no identity was saved.
  for (auto result : {store_account_private_key(s(), keys(5)), store_previous_account_key(s(), keys(5)),
                      install(std::nullopt)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "nessuna identita nel magazzino");
  }
}

TEST_F(RientroTest, UnreadableAccountKeyRecords) {
  struct Case {
    std::string value;
    StoreError::Kind kind;
  };
  // Starts from a properly encoded record and swaps only the seed's hex, so nothing else in it can
  // cause the failure.
  auto good = must(stored_identity_encode(kOwn, "a", keys(5).signing_seed, keys(5).dh_secret));
  const std::string record(as_text(good));
  const std::string seed = to_hex(keys(5).signing_seed.view());
  auto with_seed = [&](std::string_view replacement) {
    auto out = record;
    return out.replace(out.find(seed), seed.size(), replacement);
  };
  // Each value fails at a later stage: broken JSON is Serialization, text that is not hex is
  // CannotOpen, and valid hex of only two bytes is Protocol.
  const std::vector<Case> cases = {
      {"{", StoreError::Kind::Serialization},
      {with_seed("zz"), StoreError::Kind::CannotOpen},
      {with_seed("abcd"), StoreError::Kind::Protocol},
  };
  for (const auto& c : cases) {
    must(meta_put(s(), "chiave_account_privata", as_bytes(c.value)));
    auto failed = load_account_private_key(s());
    ASSERT_FALSE(failed) << c.value;
    EXPECT_EQ(failed.error().kind, c.kind) << c.value;
  }
}

TEST_F(RientroTest, CleanUpMarkCountsEvenWhenItDoesNotOpen) {
  // The value is written by plain SQL and does not open. The check looks only for the row, so a
  // damaged mark still asks for the clean-up.
  must(s().connection().exec("INSERT INTO meta (k, v) VALUES ('profilo_da_svuotare_v1', x'00')"));
  EXPECT_TRUE(must(has_profilo_da_svuotare(s())));
}

TEST_F(RientroTest, DroppingThePendingRecordCleansUpOnlyWhenOneWent) {
  must(store_pending_rientro(s(), as_bytes(R"({"semi":"segreti"})")));
  EXPECT_EQ(raw(kRientroInSospeso), R"({"semi":"segreti"})");
  must(drop_pending_rientro(s()));
  EXPECT_EQ(raw(kRientroInSospeso), std::nullopt);
  EXPECT_EQ(maintenance_rows(), 0);
  // Nothing to drop: the token is renewed but the cleanup waits.
  must(drop_pending_rientro(s()));
  EXPECT_EQ(maintenance_rows(), 1);
}

TEST_F(RientroTest, AbandonedReEntryLeavesTheCleanUpMark) {
  must(store_pending_rientro(s(), as_bytes("x")));
  must(abandon_pending_rientro(s()));
  EXPECT_EQ(raw(kRientroInSospeso), std::nullopt);
  EXPECT_EQ(raw(kProfiloDaSvuotare), "1");
  EXPECT_TRUE(must(has_profilo_da_svuotare(s())));
  EXPECT_EQ(maintenance_rows(), 0);
}

TEST_F(RientroTest, InstallingTheNewIdentityReplacesItAllAndClearsTheReEntry) {
  with_identity();
  // Kept to show that the install replaces the device id as well.
  const auto old_device = must(device_id_get(s()));
  must(chiave_account_put(s(), keys(9).verifying, std::nullopt));
  // The pending record and the clean-up mark are both set beforehand, so their absence afterwards
  // is the install's doing.
  must(store_pending_rientro(s(), as_bytes("x")));
  must(meta_put(s(), kProfiloDaSvuotare, as_bytes("1")));

  must(install(std::nullopt));
  auto identity = must(identity_load(s()));
  EXPECT_EQ(identity.address, kOwn);
  EXPECT_EQ(identity.username, "anna.1");
  EXPECT_TRUE(same_pair(identity.keys, keys(2)));
  EXPECT_NE(must(device_id_get(s())), old_device);
  EXPECT_EQ(must(device_id_get(s())), device);
  EXPECT_TRUE(same_pair(*must(load_account_private_key(s())), keys(3)));
  EXPECT_EQ(bytes_of(*must(prekey_secret_get(s(), PrekeyKind::Signed, 41))), Bytes(32, 7));
  EXPECT_EQ(bytes_of(*must(prekey_secret_get(s(), PrekeyKind::Kem, 42))), Bytes(64, 8));
  // The KEM prekey of the install also becomes the recorded last-resort id.
  EXPECT_EQ(must(id_last_resort_get(s())), 42u);
  EXPECT_EQ(raw("corredo_rifatto_24_settembre"), "1");
  EXPECT_EQ(raw("accesso_ripubblicato_25_settembre"), "1");
  EXPECT_EQ(raw(kRientroInSospeso), std::nullopt);
  EXPECT_FALSE(must(has_profilo_da_svuotare(s())));
  // Without a previous account key the account key records stay as they were.
  EXPECT_EQ(must(chiave_account_get(s())), keys(9).verifying);
  EXPECT_EQ(raw("chiave_account_precedente_da_ricifrare_v1"), std::nullopt);
  EXPECT_EQ(maintenance_rows(), 0);
}

TEST_F(RientroTest, InstallingWithAPreviousAccountKeyRecordsBoth) {
  with_identity();
  must(chiave_account_put(s(), keys(9).verifying, std::nullopt));
  // With a previous key given, the public account key moves from keys 9 to keys 3, and the old
  // secret is kept in a record of its own.
  must(install(keys(9)));
  EXPECT_EQ(must(chiave_account_get(s())), keys(3).verifying);
  EXPECT_TRUE(same_pair(*must(load_account_private_key(s())), keys(3)));
  EXPECT_NE(raw("chiave_account_precedente_da_ricifrare_v1")->find(to_hex(keys(9).signing_seed.view())),
            std::string::npos);
}

TEST_F(RientroTest, FailedInstallChangesNothing) {
  with_identity();
  const auto old_device = must(device_id_get(s()));
  must(store_pending_rientro(s(), as_bytes("x")));
  // Without this table the prekey secrets cannot be stored, so the install fails partway and
  // everything it wrote must be rolled back.
  must(s().connection().exec("DROP TABLE prekey_secrets"));
  // Level 1 differs from the 2 that a durable step sets, so the check below shows that the level
  // is put back after a failure too.
  must(pragma_synchronous_set(s().connection(), 1));
  EXPECT_FALSE(install(keys(9)));
  EXPECT_TRUE(same_pair(must(identity_load(s())).keys, keys(1)));
  EXPECT_EQ(must(device_id_get(s())), old_device);
  EXPECT_EQ(must(load_account_private_key(s())), std::nullopt);
  EXPECT_EQ(raw(kRientroInSospeso), "x");
  EXPECT_EQ(must(pragma_synchronous_get(s().connection())), 1);
  // Shows that the failed install left no transaction open.
  EXPECT_TRUE(s().connection().autocommit());
}

TEST_F(RientroTest, DurableStepsWriteAtFullOrAboveAndPutTheLevelBack) {
  with_identity();
  struct Case {
    std::int64_t level;
    std::vector<std::string> steps;
  };
  // Levels 0 and 1 are raised to 2, FULL in SQLite, before the write. Level 3, EXTRA, is stronger
  // and must not be lowered, so nothing is set before its write. The old level is set again at the
  // end in each case.
  const std::vector<Case> cases = {
      {0, {"sync=2", "write", "sync=0"}},
      {1, {"sync=2", "write", "sync=1"}},
      {2, {"sync=2", "write", "sync=2"}},
      {3, {"write", "sync=3"}},
  };
  // The rounds share one store, so from the second round on abandon finds no pending record and
  // must still show its write.
  const std::vector<std::pair<std::string_view, std::function<Result<void>()>>> steps = {
      {"pending record", [&] { return store_pending_rientro(s(), as_bytes("x")); }},
      {"abandon", [&] { return abandon_pending_rientro(s()); }},
      {"install", [&] { return install(std::nullopt); }},
  };
  for (const auto& [name, step] : steps) {
    for (const auto& c : cases) {
      // Set before the trace starts, so that this change does not appear among the steps.
      must(pragma_synchronous_set(s().connection(), c.level));
      std::vector<std::string> seen;
      {
        Trace trace(s().connection());
        must(step());
        // Copied out because the trace ends with this block, before the level is read back.
        seen = trace.steps;
      }
      EXPECT_EQ(seen, c.steps) << name << " at " << c.level;
      EXPECT_EQ(must(pragma_synchronous_get(s().connection())), c.level) << name;
    }
  }
}

}  // namespace
}  // namespace qv::store
