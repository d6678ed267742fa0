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
  // The key the log's chain rotated the held one to; none when it was not rotated or the
  // chain does not read.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::optional<Key32>, ClientError>>
  account_key_from_registry(Engine& engine, const store::Identity& identity) = 0;
};

// From our own account chain in the key directory, which stores the rotated key it finds.
std::shared_ptr<ElenchiDellAccount> lists_from_key_directory();

}  // namespace qv::client
