#pragma once
// The lock shared by every process of this user that has the database open: a process that
// finds the lock file free runs the start-up pass under the exclusive lock; afterwards every
// process holds the shared lock while its client lives, and the engine's work that must not
// overlap another process's pass holds a counted guard on it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "qv/store/base/error.hpp"

namespace qv::client {

// A whole-file advisory lock on an open file.
class BloccoDiFile {
 public:
  enum class Tentativo { Preso, Occupato };

  virtual ~BloccoDiFile() = default;
  // Exclusive, without waiting; Occupato when another process holds the file.
  [[nodiscard]] virtual std::expected<Tentativo, store::StoreError> try_exclusive() = 0;
  // Shared, waiting as long as it takes.
  [[nodiscard]] virtual std::expected<void, store::StoreError> shared() = 0;
  // Releasing a lock not held is not an error.
  [[nodiscard]] virtual std::expected<void, store::StoreError> unlock() = 0;
};

// flock on the database's lock file, created when missing; closing the file ends every lock on it.
// A link at its name is refused as a link beside the store, and nothing is made where it leads.
[[nodiscard]] std::expected<std::unique_ptr<BloccoDiFile>, store::StoreError> open_lock_file(
    const std::filesystem::path& database);

// `<canonical folder>/<database file name>.clients.lock`.
[[nodiscard]] std::expected<std::filesystem::path, store::StoreError> lock_file_path(const std::filesystem::path& database);

class ClientsLock;

// While one lives, the process holds its shared lock (when there is a lock file).
class ClientsLockGuard {
 public:
  explicit ClientsLockGuard(ClientsLock& lock) : lock_(&lock) {}
  ~ClientsLockGuard();
  ClientsLockGuard(ClientsLockGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  ClientsLockGuard& operator=(ClientsLockGuard&&) = delete;

 private:
  ClientsLock* lock_;
};

class ClientsLock {
 public:
  // The file with its shared lock already held; none for an in-memory store.
  explicit ClientsLock(std::unique_ptr<BloccoDiFile> file) : file_(std::move(file)), shared_held_(file_ != nullptr) {}

  bool file_present() const { return file_ != nullptr; }
  bool shared_held() const;
  std::uint64_t users() const;

  // From now on the shared lock is let go when the last guard ends (and taken again by the
  // next guard).
  void release_when_unused();

  // clients_lock_shared: takes the shared lock again when it was let go.
  [[nodiscard]] std::expected<ClientsLockGuard, store::StoreError> acquire_shared();

 private:
  friend class ClientsLockGuard;
  // clients_lock_release.
  void release();

  std::unique_ptr<BloccoDiFile> file_;
  mutable std::mutex mutex_;
  std::uint64_t users_ = 0;
  bool shared_held_ = false;
  // Unset, the shared lock stays until the client closes.
  bool release_flag_ = false;
};

}  // namespace qv::client
