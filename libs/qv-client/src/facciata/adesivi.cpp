/*
 * Keeps the client's sticker collection: it reads an image file into memory within a size limit,
 * stores it under a random id, and lists, finds or removes stickers. The file is read in full
 * before the store is entered, so a bad file fails without touching the collection. Errors of the
 * store are turned into ClientError before they reach the caller.
 */
#include "qv/client/facciata/adesivi.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

// Owns one descriptor and closes it on each way out of the reading function. A failed open leaves
// fd_ negative, which the destructor skips. Copies are forbidden because two owners would close
// the same number twice.
class FileAperto {
 public:
  explicit FileAperto(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileAperto() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileAperto(const FileAperto&) = delete;
  FileAperto& operator=(const FileAperto&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The reason comes from errno, so this must run right after the failed open or read, before
// another call can change it.
ClientError unreadable(const std::filesystem::path& path) {
  return errore<Codice::backup>("«" + path.string() + "» non si legge: " + std::strerror(errno));
}

// Reads one byte past the limit at most, so that an oversized file is refused without being
// loaded whole.
std::expected<Bytes, ClientError> read_sticker_file(const std::filesystem::path& path) {
  FileAperto file(path);
  if (file.fd() < 0) return std::unexpected(unreadable(path));
  Bytes out;
  std::uint8_t buffer[65536];
  // A file of exactly kMaxByteAdesivo bytes is accepted: the loop goes round once more and read
  // returns 0. One byte more ends the loop and leads to the refusal below.
  while (out.size() <= kMaxByteAdesivo) {
    const auto n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal has taken nothing, so it is simply tried again.
      if (errno == EINTR) continue;
      return std::unexpected(unreadable(path));
    }
    if (n == 0) return out;
    out.insert(out.end(), buffer, buffer + n);
  }
  return std::unexpected(errore<Codice::backup>(std::string(kAdesivoTroppoGrande)));
}

}  // namespace

std::expected<std::string, ClientError> add_sticker(Client& client, const std::filesystem::path& path,
                                                    std::optional<std::string_view> emoji) {
  auto image = read_sticker_file(path);
  if (!image) return std::unexpected(image.error());
  std::string id = Uuid::random().text();
  const auto at_ms = static_cast<std::int64_t>(engine_of(client).orologio->unix_ms());
  // An empty emoji counts as none, so the store gets one form for "no emoji".
  if (emoji && emoji->empty()) emoji.reset();
  auto stored = store_entry(engine_of(client), [&](store::Store& s) -> std::expected<void, ClientError> {
    auto count = store::sticker_count(s);
    if (!count) return std::unexpected(client_error_from_store(count.error()));
    // With kMaxAdesivi - 1 stickers one more still goes in; with kMaxAdesivi the call fails before
    // anything is written.
    if (*count >= kMaxAdesivi) return std::unexpected(errore<Codice::raccolta_sticker_piena>(kMaxAdesivi));
    return client_result(store::sticker_put(s, id, *image, emoji, at_ms));
  });
  if (!stored) return std::unexpected(stored.error());
  return id;
}

std::expected<void, ClientError> remove_sticker(Client& client, std::string_view id) {
  return client_result(store_entry(engine_of(client), [id](store::Store& s) { return store::sticker_delete(s, id); }));
}

std::expected<std::vector<store::Sticker>, ClientError> recent_stickers(Client& client, std::uint64_t limit) {
  auto stickers = store_entry(engine_of(client), [limit](store::Store& s) { return store::stickers_recent(s, limit); });
  if (!stickers) return std::unexpected(client_error_from_store(stickers.error()));
  return std::move(*stickers);
}

// The expected carries a failure of the store, while the optional inside it lets a successful
// lookup come back without a sticker.
std::expected<std::optional<store::Sticker>, ClientError> sticker_by_id(Client& client, std::string_view id) {
  auto sticker = store_entry(engine_of(client), [id](store::Store& s) { return store::sticker_get(s, id); });
  if (!sticker) return std::unexpected(client_error_from_store(sticker.error()));
  return std::move(*sticker);
}

}  // namespace qv::client
