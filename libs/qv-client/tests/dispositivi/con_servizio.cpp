/*
 * Sets up accounts and siblings with real keys for the devices tests. An account is written twice,
 * straight into the service's state and into the client's store, and the two must agree on
 * address, keys and device id for later requests to work.
 */
#include "con_servizio.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

// Writes with plain SQL, past store::meta_put, so the value lands as a raw two-byte blob.
void write_unreadable(Client& client, std::string_view key) {
  auto store = test_engine(client).store.lock();
  auto stmt = store->connection().prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, x'0001')");
  ASSERT_TRUE(stmt);
  stmt->bind(1, key);
  ASSERT_TRUE(stmt->run());
}

// Returns the seed but not the dh secret, which is left only in the client's store. Failures throw
// because gtest's fatal assertions need a function returning void.
AccountProprio create_own_account(servizio::Servizio& service, Client& client, std::string username,
                                  std::vector<protocol::DeviceEntry> siblings) {
  AccountProprio a{{protocol::RealmId::public_realm(), Uuid::random()}, std::move(username), Uuid::random(), {}, {}, {}};
  system_random().fill(a.seed.mut());
  SecretKey32 dh;
  system_random().fill(dh.mut());
  a.identity = {crypto::ed25519_public_from_seed(a.seed), crypto::x25519_public(dh)};
  const std::uint64_t now = service.stato().ora_ms();
  std::vector<protocol::DeviceEntry> entries{{a.device, a.identity, "portatile", now, std::nullopt, 0, 0}};
  entries.insert(entries.end(), siblings.begin(), siblings.end());
  // List version 1, signed with the seed whose verifying key opens the account on the next line.
  a.list = protocol::sign_device_list(a.address, 1, std::move(entries), now, a.seed);
  if (auto ok = service.stato().crea_account({a.list, a.identity.verifying, a.username}); !ok) {
    throw std::runtime_error(ok.error());
  }
  auto store = test_engine(client).store.lock();
  if (!store::identity_save(*store, a.address, a.username, a.seed, dh) || !store::device_id_put(*store, a.device)) {
    throw std::runtime_error("identita non salvata");
  }
  return a;
}

FratelloConChiavi new_sibling(std::string name, std::uint64_t added_at_ms) {
  FratelloConChiavi f;
  system_random().fill(f.seed.mut());
  system_random().fill(f.dh.mut());
  f.entry = {Uuid::random(), {crypto::ed25519_public_from_seed(f.seed), crypto::x25519_public(f.dh)}, std::move(name),
             added_at_ms, std::nullopt, 0, 0};
  f.casella = to_hex(f.entry.identity.verifying);
  return f;
}

}  // namespace qv::client::test
