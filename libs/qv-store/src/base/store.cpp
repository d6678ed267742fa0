#include "qv/store/base/store.hpp"

#include "qv/store/base/ripulitore.hpp"

namespace qv::store {

Store::Store(SecretKey32 root_key, Connection connection, RandomSource& rng)
    : root_key_(std::move(root_key)), connection_(std::move(connection)), rng_(&rng) {}
// Here, where the thread that copies the log is a whole type.
Store::Store(Store&&) noexcept = default;
// Damage met in the run leaves no mark of a clean close, so that the next open checks every page,
// and the log as it is, so that the close writes nothing more into the file. The close's own copy
// of the log says nothing of what it meets: a copy made first, whose failure is seen, meets it.
Store::~Store() {
  if (clean_close_.armed() && !connection_.damage()) {
    std::unique_lock<std::mutex> ferma;
    if (ripulitore_) ferma = ripulitore_->ferma();
    (void)connection_.fold_journal_passively();
  }
  if (!connection_.damage()) return;
  clean_close_.disarm();
  (void)connection_.fold_journal_on_close(false);
}

void Store::ripulisci_con(std::unique_ptr<Ripulitore> ripulitore) { ripulitore_ = std::move(ripulitore); }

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
