#include "qv/store/base/store.hpp"

namespace qv::store {

Store::Store(SecretKey32 root_key, Connection connection, RandomSource& rng)
    : root_key_(std::move(root_key)), connection_(std::move(connection)), rng_(&rng) {}

const BlobKeys& Store::blob_keys(const Key32& parent) {
  if (!blob_keys_ || !equal_ct(blob_parent_.expose(), parent)) {
    blob_keys_ = std::make_unique<const BlobKeys>(parent);
    blob_parent_ = SecretKey32(parent);
  }
  return *blob_keys_;
}

Result<void> pragma_synchronous_set(Connection& connection, std::int64_t value) {
  return connection.set_synchronous(value);
}

Result<std::int64_t> pragma_synchronous_get(Connection& connection) { return connection.synchronous(); }

}  // namespace qv::store
