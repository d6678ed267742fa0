/*
 * Keeps attachment files in one folder, each named by its attachment id. A file either grows
 * through writes at offsets and is closed off by `finish_media_file`, or is written whole to a
 * temporary sibling and renamed into place. Paths are built only from ids that pass
 * `is_attachment_id`; without a folder, reads find nothing and writes fail. A symbolic link in a
 * file's place is neither followed nor counted as a file.
 */
#include "qv/client/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client {

namespace fs = std::filesystem;

namespace {

// Closes on every path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // The close's own error counts: it may carry a failed write-back.
  std::error_code close() {
    // Given up before the close, so the destructor cannot close the number again when it may
    // already belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return {errno, std::system_category()};
    return {};
  }

 private:
  int fd_;
};

// Has to be called right after the failing call, before another one overwrites `errno`.
std::error_code ultimo_errore() { return {errno, std::system_category()}; }

std::unexpected<ErroreFile> dal_sistema(std::error_code ec) { return std::unexpected(ErroreFile{ec, ec.message()}); }

std::expected<fs::path, ErroreFile> percorso_da_scrivere(const MediaStore& media, std::string_view id) {
  if (!media.cartella) {
    return std::unexpected(
        ErroreFile{std::make_error_code(std::errc::operation_not_supported), "nessuna cartella dei media"});
  }
  // The id becomes the file name as it stands, so it is checked before it joins the path.
  if (!protocol::is_attachment_id(id)) {
    return std::unexpected(
        ErroreFile{std::make_error_code(std::errc::invalid_argument), "identificatore di allegato non scrivibile"});
  }
  return *media.cartella / std::string(id);
}

std::error_code scrivi_tutto(int fd, ByteView bytes, std::uint64_t offset) {
  std::size_t fatto = 0;
  while (fatto < bytes.size()) {
    // `pwrite` may take less than it is given: of 100 bytes at offset 1000, if 60 are written, the
    // next turn asks for 40 at 1060.
    const ssize_t n = ::pwrite(fd, bytes.data() + fatto, bytes.size() - fatto, static_cast<off_t>(offset + fatto));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ultimo_errore();
    }
    fatto += static_cast<std::size_t>(n);
  }
  return {};
}

std::string uuid_senza_trattini() {
  auto u = system_random().array<16>();
  // Sets the version 4 and variant bits of a random UUID: 0xab in byte 6 becomes 0x4b, and 0xc5 in
  // byte 8 becomes 0x85.
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0f) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3f) | 0x80);
  return to_hex(u);
}

// Writes through a fresh sibling that only this call knows, then renames it into place.
std::expected<void, ErroreFile> scrivi_per_rinomina(const fs::path& finale, std::string_view id, ByteView bytes) {
  const fs::path cartella = finale.parent_path();
  if (cartella.empty()) {
    return std::unexpected(ErroreFile{std::make_error_code(std::errc::not_a_directory),
                                      "la cartella dei media non ha un genitore"});
  }
  const fs::path provvisorio = cartella / fmt::format(".{}.{}.parziale", id, uuid_senza_trattini());
  auto prova = [&]() -> std::expected<void, ErroreFile> {
    // `O_EXCL` makes the open fail if the name exists, so this call never writes into another's
    // file. Mode 0600 leaves it to the owner alone.
    Fd fd(::open(provvisorio.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok()) return dal_sistema(ultimo_errore());
    if (auto ec = scrivi_tutto(fd.get(), bytes, 0)) return dal_sistema(ec);
    // The content must reach the disk before the rename, or a power cut could leave the final name
    // on an incomplete file. The folder sync after it makes the rename itself last.
    if (::fsync(fd.get()) != 0) return dal_sistema(ultimo_errore());
    if (auto ec = fd.close()) return dal_sistema(ec);
    if (auto r = rename_with_retry(provvisorio, finale); !r) return r;
    return sync_folder(cartella);
  };
  auto esito = prova();
  // If only the folder sync failed, the temporary name is already gone: the removal finds nothing
  // and the new file stays in place, though the call reports an error.
  if (!esito) {
    std::error_code ignorato;
    fs::remove(provvisorio, ignorato);
  }
  return esito;
}

}  // namespace

MediaStore media_store_new(std::optional<fs::path> cartella) {
  if (cartella) {
    // A folder that cannot be created is not reported here; it shows when a later write fails to
    // open its file.
    std::error_code ignored;
    fs::create_directories(*cartella, ignored);
  }
  MediaStore media;
  media.cartella = std::move(cartella);
  return media;
}

std::expected<void, ClientError> reset_media_folder(MediaStore& media) {
  // Raised first, so the counter moves even when there is no folder or the deletion fails.
  media.contatore->fetch_add(1);
  if (!media.cartella) return {};
  std::error_code ec;
  if (!fs::exists(*media.cartella, ec) || ec) return {};
  // A file added while `remove_all` walks the folder can make it fail, so it gets up to four
  // tries. A folder that is already gone counts as deleted.
  for (int tentativo = 0; tentativo < 4; ++tentativo) {
    ec.clear();
    fs::remove_all(*media.cartella, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) break;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(errore<Codice::backup>("i media non si sono cancellati: " + ec.message()));
  }
  ec.clear();
  fs::create_directories(*media.cartella, ec);
  if (ec) return std::unexpected(errore<Codice::backup>("la cartella dei media non si rifa: " + ec.message()));
  return {};
}

std::optional<fs::path> media_path(const MediaStore& media, std::string_view id) {
  if (!media.cartella || !protocol::is_attachment_id(id)) return std::nullopt;
  return *media.cartella / std::string(id);
}

bool media_file_exists(const MediaStore& media, std::string_view id) {
  const auto p = media_path(media, id);
  std::error_code ec;
  // `symlink_status` looks at the entry itself, so a link to a regular file gives false.
  return p && fs::is_regular_file(fs::symlink_status(*p, ec));
}

bool media_file_is_link(const MediaStore& media, std::string_view id) {
  const auto p = media_path(media, id);
  struct stat st {};
  return p && ::lstat(p->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Zero stands for an empty file as well as for a missing one, a link or a folder;
// `local_copy_complete` treats them all as no copy.
std::uint64_t media_file_len(const MediaStore& media, std::string_view id) {
  const auto p = media_path(media, id);
  if (!p) return 0;
  struct stat st {};
  if (::lstat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<Bytes> read_media_at(const MediaStore& media, std::string_view id, std::uint64_t offset,
                                   std::uint64_t n) {
  const auto p = media_path(media, id);
  if (!p || n == 0) return std::nullopt;
  Fd fd(::open(p->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  // The result may be shorter than asked: with a file of 100 bytes, offset 80 and `n` 50, the
  // reads give 20 and then 0, and the buffer shrinks to 20. At or past the end there is no result.
  Bytes buffer(n, 0);
  std::uint64_t letti = 0;
  while (letti < n) {
    const ssize_t r = ::pread(fd.get(), buffer.data() + letti, n - letti, static_cast<off_t>(offset + letti));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (r == 0) break;
    letti += static_cast<std::uint64_t>(r);
  }
  if (letti == 0) return std::nullopt;
  buffer.resize(letti);
  return buffer;
}

std::expected<void, ErroreFile> write_media_at(const MediaStore& media, std::string_view id, std::uint64_t offset,
                                               ByteView bytes) {
  auto p = percorso_da_scrivere(media, id);
  if (!p) return std::unexpected(std::move(p).error());
  // Creates the file if needed but never truncates it, so parts written earlier stay. Nothing is
  // synced here; that is left to `finish_media_file`.
  Fd fd(::open(p->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return dal_sistema(ultimo_errore());
  if (auto ec = scrivi_tutto(fd.get(), bytes, offset)) return dal_sistema(ec);
  if (auto ec = fd.close()) return dal_sistema(ec);
  return {};
}

std::expected<void, ErroreFile> finish_media_file(const MediaStore& media, std::string_view id,
                                                  std::uint64_t expected) {
  auto p = percorso_da_scrivere(media, id);
  if (!p) return std::unexpected(std::move(p).error());
  // Opened without `O_CREAT`: finishing a file that was never written is an error.
  Fd fd(::open(p->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return dal_sistema(ultimo_errore());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return dal_sistema(ultimo_errore());
  const auto lunghezza = static_cast<std::uint64_t>(st.st_size);
  // With 1000 bytes expected, a file of 990 is refused and one of 1010 is cut to 1000. The sync
  // follows the cut, so the final length is what reaches the disk.
  if (lunghezza < expected) {
    return std::unexpected(ErroreFile{std::make_error_code(std::errc::io_error),
                                      fmt::format("la copia locale ha {} byte su {}", lunghezza, expected)});
  }
  if (lunghezza > expected && ::ftruncate(fd.get(), static_cast<off_t>(expected)) != 0) {
    return dal_sistema(ultimo_errore());
  }
  if (::fsync(fd.get()) != 0) return dal_sistema(ultimo_errore());
  if (auto ec = fd.close()) return dal_sistema(ec);
  return sync_folder(p->parent_path());
}

std::expected<void, ErroreFile> write_media_file_atomic(const MediaStore& media, std::string_view id,
                                                        ByteView bytes) {
  auto p = percorso_da_scrivere(media, id);
  if (!p) return std::unexpected(std::move(p).error());
  return scrivi_per_rinomina(*p, id, bytes);
}

void remove_media_file(const MediaStore& media, std::string_view id) {
  if (const auto p = media_path(media, id)) {
    std::error_code ignorato;
    fs::remove(*p, ignorato);
  }
}

bool local_copy_complete(const MediaStore& media, const protocol::AttachmentRef& ref) {
  const auto id = ref.checked_id();
  if (!id) return false;
  // Without `pezzo` there is no size to compare, and a file that is not empty passes. With it the
  // length must match the sealed size exactly, worked out only for pieces of at least 65,536 bytes
  // and sizes up to 2,147,483,648.
  if (!ref.pezzo) return media_file_len(media, *id) != 0;
  constexpr std::uint64_t kPezzoMinimo = 65'536;
  constexpr std::uint64_t kMassimo = std::uint64_t{1} << 31;
  if (*ref.pezzo < kPezzoMinimo || ref.size > kMassimo) return false;
  const auto atteso = protocol::stream_sealed_size(ref.size, *ref.pezzo);
  return atteso && media_file_len(media, *id) == *atteso;
}

// Syncing a file does not cover its name, so the folder is synced too after a file is created or
// renamed.
std::expected<void, ErroreFile> sync_folder(const fs::path& cartella) {
  Fd fd(::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return dal_sistema(ultimo_errore());
  if (::fsync(fd.get()) != 0) return dal_sistema(ultimo_errore());
  return {};
}

std::expected<void, ErroreFile> rename_with_retry(const fs::path& da, const fs::path& a, const Rinomina& rinomina,
                                                  const Dormi& dormi) {
  using std::chrono::milliseconds;
  constexpr milliseconds kPause[] = {milliseconds(10),  milliseconds(20),  milliseconds(40),
                                     milliseconds(80),  milliseconds(160), milliseconds(320),
                                     milliseconds(500), milliseconds(500), milliseconds(500)};
  for (std::size_t tentativo = 0;; ++tentativo) {
    const std::error_code ec = rinomina(da, a);
    if (!ec) return {};
    // Only a busy file is worth waiting for; another error returns at once. The nine pauses allow
    // ten attempts and add up to 2,130 ms.
    const bool passeggero = ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy;
    if (!passeggero || tentativo >= std::size(kPause)) return dal_sistema(ec);
    dormi(kPause[tentativo]);
  }
}

// Uses the real rename and sleeps on the calling thread, which can therefore be held for a little
// over two seconds.
std::expected<void, ErroreFile> rename_with_retry(const fs::path& da, const fs::path& a) {
  return rename_with_retry(
      da, a,
      [](const fs::path& x, const fs::path& y) {
        std::error_code ec;
        fs::rename(x, y, ec);
        return ec;
      },
      [](std::chrono::milliseconds quanto) { std::this_thread::sleep_for(quanto); });
}

}  // namespace qv::client
