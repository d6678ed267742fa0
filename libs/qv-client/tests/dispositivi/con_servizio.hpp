#pragma once
// The devices tests' fixture: the test service on loopback, a client on a database file that
// trusts the service's CA, an account whose key is this client's own identity, and raw writes
// that leave a meta value unreadable.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prova_client.hpp"
#include "qv/client/client.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {

inline trasporto::CostruttoreDiClienti trusting(const std::string& ca_pem) {
  auto orologio = esecuzione::orologio_di_sistema();
  return [orologio, ca_pem](const trasporto::Fiducia&) {
    return trasporto::new_https_client(trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca_pem)}, orologio);
  };
}

inline ClientConfig config_for(const std::string& url, const std::filesystem::path& database,
                               std::vector<std::string> custodians = {}) {
  ClientConfig config;
  config.service_base_url = url;
  config.database_path = database;
  config.custodian_urls = std::move(custodians);
  config.one_time_prekeys = 3;
  return config;
}

inline Client open_trusting(ClientConfig config, const std::string& ca_pem) {
  ClientServices services;
  services.https = trusting(ca_pem);
  return apri(std::move(config), std::move(services));
}

template <class T>
T run(Client& client, boost::asio::awaitable<T> work) {
  return esecuzione::block_on(client.runtime(), std::move(work));
}

// Leaves a row under the key whose value no longer opens.
void write_unreadable(Client& client, std::string_view key);

inline void write_meta(Client& client, std::string_view key, std::string_view value) {
  auto store = test_engine(client).store.lock();
  ASSERT_TRUE(store::meta_put(*store, key, as_bytes(value)));
}

inline bool has_meta(Client& client, std::string_view key) {
  auto store = test_engine(client).store.lock();
  auto value = store::meta_get(*store, key);
  return value && value->has_value();
}

struct AccountProprio {
  protocol::IdentityAddress address;
  std::string username;
  Uuid device;
  SecretKey32 seed;
  protocol::IdentityPublic identity;
  protocol::SignedDeviceList list;
};

// An account created by this client's device: its identity key is the account key. The
// siblings follow this device in the list.
AccountProprio create_own_account(servizio::Servizio& service, Client& client, std::string username,
                                  std::vector<protocol::DeviceEntry> siblings = {});

// A sibling with keys of its own; `casella` names its link mailbox.
struct FratelloConChiavi {
  protocol::DeviceEntry entry;
  SecretKey32 seed;
  SecretKey32 dh;
  std::string casella;
};

FratelloConChiavi new_sibling(std::string name, std::uint64_t added_at_ms);

inline std::vector<protocol::DeviceEntry> entries_of(const std::vector<FratelloConChiavi>& siblings) {
  std::vector<protocol::DeviceEntry> out;
  for (const auto& f : siblings) out.push_back(f.entry);
  return out;
}

}  // namespace qv::client::test
