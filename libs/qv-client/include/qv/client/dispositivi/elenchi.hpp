#pragma once
// What this area needs of the key directory, which verifies and keeps the account's signed
// device lists: the account key that the transparency log and the own chain give.

#include <expected>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

struct Engine;

class ElenchiDellAccount {
 public:
  virtual ~ElenchiDellAccount() = default;
  // None when neither gives one.
  virtual boost::asio::awaitable<std::expected<std::optional<Key32>, ClientError>> account_key_from_registry(
      Engine& engine, const store::Identity& identity) = 0;
};

// Until the key directory takes the lists over: no key comes from the log, so a list that
// does not verify under the stored account key stays unverified.
std::shared_ptr<ElenchiDellAccount> no_key_directory_yet();

}  // namespace qv::client
