/*
 * Coordinates the processes that use one database through advisory flock locks on files. One kind
 * of lock sits beside the database: the in-process users share a single hold on it, counted under
 * a mutex and given up with the last user if that was requested. The other is a lock for a sole
 * holder, whose file is removed when the holder is done. Both open their files without following a
 * symbolic link in the last position.
 */
#include "qv/client/blocco_clienti.hpp"
#include "qv/client/blocco_solitario.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::client {

namespace {

store::StoreError errore_di_sistema(std::string_view cosa, int numero) {
  return store::StoreError::io(std::string(cosa) + ": " + std::strerror(numero));
}

// Owns the descriptor. A flock belongs to the open file description, so closing the last
// descriptor for it gives the lock up as well.
class Flock final : public BloccoDiFile {
 public:
  explicit Flock(int fd) : fd_(fd) {}
  ~Flock() override { ::close(fd_); }
  Flock(const Flock&) = delete;
  Flock& operator=(const Flock&) = delete;

  // Never waits: a lock held elsewhere is the answer Occupato, not an error.
  std::expected<Tentativo, store::StoreError> try_exclusive() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return Tentativo::Occupato;
      if (errno != EINTR) return std::unexpected(errore_di_sistema("blocco esclusivo", errno));
    }
    return Tentativo::Preso;
  }

  // Waits for as long as another holder has the lock exclusively; a signal only restarts the wait.
  std::expected<void, store::StoreError> shared() override {
    while (::flock(fd_, LOCK_SH) != 0) {
      if (errno != EINTR) return std::unexpected(errore_di_sistema("blocco condiviso", errno));
    }
    return {};
  }

  std::expected<void, store::StoreError> unlock() override {
    while (::flock(fd_, LOCK_UN) != 0) {
      if (errno != EINTR) return std::unexpected(errore_di_sistema("sblocco", errno));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace

std::expected<std::unique_ptr<BloccoDiFile>, store::StoreError> open_lock_file(const std::filesystem::path& database) {
  auto path = lock_file_path(database);
  if (!path) return std::unexpected(path.error());
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Saved at once, because the calls below may overwrite errno.
  const int numero = errno;
  struct stat info {};
  // A file with a name elsewhere too is a link as much as a symbolic one: the lock would be taken
  // on a file of the user's.
  const bool collegato = fd >= 0 ? ::fstat(fd, &info) == 0 && store::CartellaSenzaLink::is_link(info)
                                 : numero == ELOOP && ::lstat(path->c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (collegato) {
    if (fd >= 0) ::close(fd);
    return std::unexpected(store::StoreError::linked_file(database.string(), path->filename().string()));
  }
  if (fd >= 0) return std::make_unique<Flock>(fd);
  // Reached only when the open failed for a reason other than a link in the lock file's place.
  return std::unexpected(errore_di_sistema(path->string(), numero));
}

BloccoSolitario::~BloccoSolitario() {
  if (fd_ < 0) return;
  // Removed while still locked: whoever opened it meanwhile finds, once locked, that the
  // path names another file, and starts again.
  std::error_code ignorato;
  std::filesystem::remove(path_, ignorato);
  ::close(fd_);
}

// Returns an empty optional when someone else holds the lock, and an error only when the file
// cannot be opened or locked.
std::expected<std::optional<BloccoSolitario>, store::StoreError> try_lock_alone(const std::filesystem::path& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(errore_di_sistema(path.string(), errno));
    int preso = 0;
    while ((preso = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (preso != 0) {
      // Saved before the close, which may change errno.
      const int numero = errno;
      ::close(fd);
      if (numero == EWOULDBLOCK) return std::optional<BloccoSolitario>{};
      return std::unexpected(errore_di_sistema("blocco esclusivo", numero));
    }
    struct stat aperto {};
    struct stat ora {};
    // The lock counts only if the path still names the locked file. Say this call opened inode 10
    // while its holder was removing it: the lock on 10 succeeds, but the path now names inode 11
    // or nothing. The descriptor is closed and the loop opens the path afresh.
    if (::fstat(fd, &aperto) == 0 && ::stat(path.c_str(), &ora) == 0 && aperto.st_dev == ora.st_dev &&
        aperto.st_ino == ora.st_ino) {
      return std::optional<BloccoSolitario>(std::in_place, path, fd);
    }
    ::close(fd);
  }
}

std::expected<std::filesystem::path, store::StoreError> lock_file_path(const std::filesystem::path& database) {
  // The folder as its path resolves, the store's own name as it stands: a link there is no way to
  // another file's lock.
  std::error_code ec;
  // A bare file name has an empty parent path, which could not be resolved; "." stands in for it.
  // The folder must exist, or the resolution fails.
  const auto folder = database.parent_path().empty() ? std::filesystem::path(".") : database.parent_path();
  auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return std::unexpected(store::StoreError::io(database.string() + ": " + ec.message()));
  // For "/dati/conto.db" this gives "/dati/conto.db.clients.lock" if /dati is no link.
  return canonical / (database.filename().string() + ".clients.lock");
}

ClientsLockGuard::~ClientsLockGuard() {
  // A guard whose lock_ is null has no use to give back.
  if (lock_ != nullptr) lock_->release();
}

bool ClientsLock::shared_held() const {
  std::lock_guard lock(mutex_);
  return shared_held_;
}

std::uint64_t ClientsLock::users() const {
  std::lock_guard lock(mutex_);
  return users_;
}

// The first user takes the file lock and later ones only raise the count. The mutex is held during
// a wait for the file lock, so other callers of this object wait too. If locking fails the count
// is unchanged and no guard exists.
std::expected<ClientsLockGuard, store::StoreError> ClientsLock::acquire_shared() {
  std::lock_guard lock(mutex_);
  if (file_ && !shared_held_) {
    if (auto taken = file_->shared(); !taken) return std::unexpected(taken.error());
    shared_held_ = true;
  }
  ++users_;
  return ClientsLockGuard(*this);
}

void ClientsLock::release_when_unused() {
  std::lock_guard lock(mutex_);
  // Only sets the flag; the unlocking itself happens in release().
  release_flag_ = true;
}

void ClientsLock::release() {
  std::lock_guard lock(mutex_);
  const std::uint64_t before = users_;
  if (users_ > 0) --users_;
  // With two users, the first release sees before = 2 and keeps the lock; the second sees 1 and
  // unlocks, provided the flag is set.
  if (file_ && before < 2 && release_flag_ && shared_held_) {
    // A failed unlock leaves the lock held, and the next guard finds it so.
    if (file_->unlock()) shared_held_ = false;
  }
}

}  // namespace qv::client
