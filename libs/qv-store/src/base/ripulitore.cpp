#include "qv/store/base/ripulitore.hpp"

#include <sqlite3.h>

#include "qv/crypto/expected.hpp"

namespace qv::store {

namespace {
// SQLite's own threshold for the copy at commit.
constexpr int kPagine = 1000;
}  // namespace

Result<std::unique_ptr<Ripulitore>> Ripulitore::avvia(Connection& scrivente, std::string_view path, int flags) {
  QV_TRY(auto propria, Connection::open(path, flags));
  propria.share_damage_of(scrivente);
  // A checkpoint syncs the log before the copy and the file after it at this level as at FULL;
  // the level only tells what a commit waits for, and this connection commits nothing.
  QV_TRY_VOID(propria.exec("PRAGMA synchronous = NORMAL"));
  // A read opens the connection's own handle of the log, through which the check before each of
  // its copies reads.
  QV_TRY_VOID(propria.exec("SELECT count(*) FROM sqlite_schema"));
  std::unique_ptr<Ripulitore> r(new Ripulitore(scrivente.handle(), std::move(propria)));
  // In place of SQLite's own copy at commit.
  sqlite3_wal_hook(r->scrivente_, &Ripulitore::dopo_il_commit, r.get());
  return r;
}

Ripulitore::Ripulitore(sqlite3* scrivente, Connection propria)
    : scrivente_(scrivente),
      propria_(std::move(propria)),
      filo_([this](const std::stop_token& fermo) { lavora(fermo); }) {}

Ripulitore::~Ripulitore() {
  sqlite3_wal_autocheckpoint(scrivente_, kPagine);
  filo_.request_stop();
  filo_.join();
}

int Ripulitore::dopo_il_commit(void* ripulitore, sqlite3*, const char*, int pagine) {
  return static_cast<Ripulitore*>(ripulitore)->dopo_un_commit(pagine);
}

int Ripulitore::dopo_un_commit(int pagine) {
  {
    std::lock_guard l(m_);
    // The log has started over since the thread's copy: nothing is left for this commit to copy
    // after it.
    if (pagine < kPagine) {
      copiato_ = false;
      return SQLITE_OK;
    }
    if (!copiato_) {
      if (!chiesto_) {
        chiesto_ = true;
        cv_.notify_one();
      }
      return SQLITE_OK;
    }
    copiato_ = false;
  }
  // Only the commits made during the thread's copy are left, and nothing commits across this one.
  // The thread waits for the next request meanwhile; one that fails leaves the log as it was, and
  // damage met in it fails the commit too, which is in the log but no longer to be relied on.
  if (!propria_.check_journal_before_copy()) return SQLITE_IOERR;
  if (sqlite3_wal_checkpoint_v2(scrivente_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK ||
      propria_.failure_of(scrivente_).kind != StoreError::Kind::Damaged)
    return SQLITE_OK;
  return SQLITE_IOERR;
}

void Ripulitore::lavora(const std::stop_token& fermo) {
  std::unique_lock l(m_);
  while (cv_.wait(l, fermo, [this] { return chiesto_; })) {
    l.unlock();
    {
      // Passive: it never waits for the writer, which goes on appending to the log meanwhile. One
      // that fails leaves the log longer, and the next request to copy tries again.
      std::lock_guard copia(copia_);
      if (propria_.check_journal_before_copy()) (void)propria_.exec("PRAGMA wal_checkpoint(PASSIVE)");
    }
    l.lock();
    chiesto_ = false;
    copiato_ = true;
  }
}

}  // namespace qv::store
