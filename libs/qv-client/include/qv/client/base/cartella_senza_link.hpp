#pragma once
// A folder held by its descriptor: each entry is reached relative to it and no link is followed,
// so that a link planted in place of one of our folders or files (a sync or restore tool that
// keeps links is enough) never leads a read, a write or a removal outside.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::client {

class CartellaSenzaLink {
 public:
  // The folder at `path`, whose last part must be a real folder: a link there is refused. The
  // parts above it are the caller's own.
  static std::expected<CartellaSenzaLink, std::error_code> open(const std::filesystem::path& path);
  // The same, made when missing; a link where it belongs is removed as a link and a folder made.
  static std::expected<CartellaSenzaLink, std::error_code> open_or_make(const std::filesystem::path& path);

  std::expected<CartellaSenzaLink, std::error_code> open_sub(std::string_view nome) const;
  std::expected<CartellaSenzaLink, std::error_code> open_or_make_sub(std::string_view nome) const;

  // The entries' names, without "." and ".."; none when the folder cannot be read.
  std::vector<std::string> names() const;
  // The entry itself: a link is a link.
  std::optional<struct stat> status_of(std::string_view nome) const;
  // At most `limite` bytes of a regular file; none for a link, a folder or a missing entry.
  std::optional<std::string> read_file(std::string_view nome, std::size_t limite) const;
  // Written to a sibling of a fresh random name (created, never opened through a link), flushed
  // to the disk, then renamed over `nome`.
  std::error_code write_file_atomically(std::string_view nome, std::string_view bytes) const;
  // A link or a file is unlinked; a folder is emptied through its own descriptor, then removed.
  // A missing entry is no failure.
  std::error_code remove(std::string_view nome) const;
  // Removes every entry as `remove` does: the first failure, the other entries removed still.
  std::error_code empty() const;

  CartellaSenzaLink(CartellaSenzaLink&& altra) noexcept;
  CartellaSenzaLink& operator=(CartellaSenzaLink&& altra) noexcept;
  CartellaSenzaLink(const CartellaSenzaLink&) = delete;
  CartellaSenzaLink& operator=(const CartellaSenzaLink&) = delete;
  ~CartellaSenzaLink();

 private:
  explicit CartellaSenzaLink(int fd) : fd_(fd) {}
  static std::expected<CartellaSenzaLink, std::error_code> held(std::expected<int, std::error_code> fd);
  int fd_;
};

}  // namespace qv::client
