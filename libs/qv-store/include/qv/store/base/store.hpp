#pragma once
// The handle of the local database: the root key, the cache of unwrapped scope keys and the
// one connection. Used by one thread at a time.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/indice_cieco.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/base/sqlite.hpp"

namespace qv::store {

class Ripulitore;

// Unwrapped scope keys by scope_idx; every key is wiped when it leaves the map.
struct KeyCache {
  std::optional<std::int64_t> last_data_version;
  std::map<IndiceCieco, SecretKey32> keys;
};

// Blind indexes of scopes by scope name. They depend only on the root key, which a handle
// never changes, and nearly every row read or written names one.
struct ScopeIndexCache {
  std::map<std::string, IndiceCieco, std::less<>> by_name;
};

// The last few blind indexes under the root key, by label and name: a delivery asks for its
// envelope's and its message's twice, at the check and at the write.
struct RecentBlindIndexes {
  static constexpr std::size_t kHeld = 4;
  struct Entry {
    std::string label_and_name;
    IndiceCieco index;
  };
  std::array<std::optional<Entry>, kHeld> entries;
  std::size_t next = 0;
};

// Contacts' blind indexes by username, so that finding a counterpart by name opens only the
// contacts that may carry it. Every contact row is under its username, perhaps also under names
// it carried before; built when none is held or another connection has committed since.
struct ContactNameIndex {
  std::optional<std::int64_t> data_version;
  std::map<std::string, std::set<IndiceCieco>, std::less<>> by_username;
};

// The store's version as one connection sees it (see versione.hpp).
struct VersioneDelMagazzino {
  std::int64_t altrui = 0;
  std::int64_t nostre = 0;

  bool operator==(const VersioneDelMagazzino&) const = default;
};

// The per-chat settings record as last opened, by its sealed bytes: it holds a slot for every
// chat, half a megabyte at a thousand, and each shown row asks it. Equal sealed bytes open to
// the same plaintext, so the copy is right whatever wrote, rolled back or committed meanwhile.
// Read outside a write transaction, it was committed data, and while the store's version stays
// where it was then nothing has written it since: the bytes need not even be read again.
struct OpenedChatSettings {
  Bytes sealed;
  SecretBytes opened;
  std::optional<VersioneDelMagazzino> committed_at;
};

class Store {
 public:
  Store(SecretKey32 root_key, Connection connection, RandomSource& rng);
  Store(Store&&) noexcept;
  ~Store();
  Store& operator=(Store&&) = delete;

  const Key32& root_key() const { return root_key_.expose(); }
  Connection& connection() { return connection_; }
  KeyCache& key_cache() { return key_cache_; }
  ScopeIndexCache& scope_indexes() const { return scope_indexes_; }
  RecentBlindIndexes& recent_blind_indexes() const { return recent_blind_indexes_; }
  ContactNameIndex& contact_names() { return contact_names_; }
  RandomSource& random() { return *rng_; }
  // The blob key derivation keyed under `parent`, kept for the parent last asked for: rows
  // are written and read in runs under one scope's key.
  const BlobKeys& blob_keys(const Key32& parent);
  // Writes through this handle to sessions, contacts or the keys they are sealed under, rolled
  // back or not; the count never goes back, so a copy read of them holds while it stands.
  std::int64_t session_and_contact_writes() const { return session_and_contact_writes_; }
  void count_session_or_contact_write() { ++session_and_contact_writes_; }
  OpenedChatSettings& opened_chat_settings() { return opened_chat_settings_; }
  // A commit made since the log was last synced did not wait for the disk.
  bool unsynced_commits() const { return unsynced_commits_; }
  void note_unsynced_commit() { unsynced_commits_ = true; }
  void note_log_synced() { unsynced_commits_ = false; }
  // The data version as read inside the write transaction open now, which no other connection
  // can commit across: a read there stands until the transaction ends.
  std::optional<std::int64_t>& data_version_in_write() { return data_version_in_write_; }
  bool write_transaction_open() const { return write_transaction_open_; }
  void note_write_transaction(bool open) {
    write_transaction_open_ = open;
    data_version_in_write_.reset();
  }
  // Closing this handle marks the file at `path` as cleanly closed, unless damage was met.
  void mark_clean_close_at(std::string path) { clean_close_.arm(std::move(path)); }
  // The damage met in the file in this run (see Connection::damage).
  std::optional<StoreError> damage() const { return connection_.damage(); }
  // The thread that copies the log back into a file store; none for a store in memory.
  Ripulitore* ripulitore() { return ripulitore_.get(); }
  void ripulisci_con(std::unique_ptr<Ripulitore> ripulitore);

 private:
  // Declared so that the connection closes first, then the keys are wiped.
  SecretKey32 root_key_;
  KeyCache key_cache_;
  mutable ScopeIndexCache scope_indexes_;
  mutable RecentBlindIndexes recent_blind_indexes_;
  ContactNameIndex contact_names_;
  SecretKey32 blob_parent_;
  std::unique_ptr<const BlobKeys> blob_keys_;
  // Before the connection, so that the mark is written once the connection has closed.
  ChiusuraPulita clean_close_;
  Connection connection_;
  RandomSource* rng_;
  std::int64_t session_and_contact_writes_ = 0;
  OpenedChatSettings opened_chat_settings_;
  bool unsynced_commits_ = false;
  bool write_transaction_open_ = false;
  std::optional<std::int64_t> data_version_in_write_;
  // After the connection, so that it stops before the connection closes.
  std::unique_ptr<Ripulitore> ripulitore_;
};

// The file's name in the user's data folder.
inline constexpr std::string_view kStoreFileName = "morvane.qvdb";

// Opens (creating when missing) the database, brings its schema and data up to date and runs
// the pending cleanup. The root key is checked against the store's check value before any
// change; a wrong key is CannotOpen. On failure the key is wiped with the argument.
[[nodiscard]] Result<Store> store_open(std::string_view path, SecretKey32 root_key, RandomSource& rng = buffered_random());
[[nodiscard]] Result<Store> store_open_in_memory(SecretKey32 root_key, RandomSource& rng = buffered_random());

// "PRAGMA synchronous=<value>".
[[nodiscard]] Result<void> pragma_synchronous_set(Connection& connection, std::int64_t value);
[[nodiscard]] Result<std::int64_t> pragma_synchronous_get(Connection& connection);

}  // namespace qv::store
