#pragma once
// A folder held by its descriptor: each entry is reached relative to it and no link is followed,
// so that a link planted in place of one of our folders or files (a sync or restore tool that
// keeps links is enough) never leads a read, a write or a removal outside. A file with another
// name besides, a hard link, is a link too: its bytes are shared with a file elsewhere.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qv::store {

class CartellaSenzaLink {
 public:
  // The folder at `path`, whose last part must be a real folder: a link there is refused. The
  // parts above it are the caller's own.
  static std::expected<CartellaSenzaLink, std::error_code> open(const std::filesystem::path& path);
  // The same, made when missing; a link where it belongs is removed as a link and a folder made.
  static std::expected<CartellaSenzaLink, std::error_code> open_or_make(const std::filesystem::path& path);
  // A folder the user or the caller chose, the data folder or one an export writes to, reached as
  // its path names it: only its entries are held to the rules below.
  static std::expected<CartellaSenzaLink, std::error_code> open_chosen(const std::filesystem::path& path);

  // Whether `nome` names an entry of one folder: one path component, neither "." nor "..". A name
  // read back from one of our files is acted on only when it is.
  static bool is_entry_name(std::string_view nome);
  // Whether `nome` is a sibling `write_file_atomically` left behind: a run killed between its
  // steps leaves one, which nothing else names.
  static bool is_temporary_name(std::string_view nome);
  // Whether the entry `status_of` told is a link: a symbolic one, or a regular file with more
  // than one name.
  static bool is_link(const struct stat& info);
  // Whether it is a regular file by this name alone: one of ours to read or to write into.
  static bool is_plain_file(const struct stat& info);

  std::expected<CartellaSenzaLink, std::error_code> open_sub(std::string_view nome) const;
  std::expected<CartellaSenzaLink, std::error_code> open_or_make_sub(std::string_view nome) const;

  // The entries' names, without "." and ".."; none when the folder cannot be read.
  std::vector<std::string> names() const;
  // The entry itself: a link is a link.
  std::optional<struct stat> status_of(std::string_view nome) const;
  // At most `limite` bytes of a regular file; none for a link, a folder or a missing entry. Never
  // for a file SQLite holds open in this process: closing any descriptor of a file drops every
  // lock the process holds on it.
  std::optional<std::string> read_file(std::string_view nome, std::size_t limite) const;
  // The whole regular file `nome`, none when it is missing. A link, anything but a regular file, a
  // file of more than `limite` bytes and a failed read are refused in words that name the entry and
  // say which: what stands there is neither read nor waited on. Never for a file SQLite holds, as above.
  std::expected<std::optional<std::string>, std::string> read_whole(std::string_view nome, std::size_t limite) const;
  // Written to a sibling of a fresh random name (created, never opened through a link), flushed
  // to the disk, then renamed over `nome`.
  std::error_code write_file_atomically(std::string_view nome, std::string_view bytes) const;
  // Made as a new file only the user reads and writes, flushed to the disk; whatever already
  // stands at `nome` is a failure (EEXIST) and is left as it is.
  std::error_code create_file(std::string_view nome, std::string_view bytes) const;
  // Appended in one write to the regular file `nome`, made when missing; a link, a FIFO or a
  // device there is removed as itself and a real file made in its place.
  std::error_code append(std::string_view nome, std::string_view bytes) const;
  // The same, on the disk before it returns: a journal read after a crash.
  std::error_code append_synced(std::string_view nome, std::string_view bytes) const;
  // `da` takes the name `a`; whatever was at `a` goes, a link as a link.
  std::error_code rename(std::string_view da, std::string_view a) const;
  // A link or a file is unlinked; a folder is emptied through its own descriptor, then removed.
  // A missing entry is no failure.
  std::error_code remove(std::string_view nome) const;
  // Removes every entry as `remove` does: the first failure, the other entries removed still.
  std::error_code empty() const;
  // Removes the siblings `write_file_atomically` left behind.
  void remove_temporaries() const;
  // The folder itself closed to other users: read, written and entered by its owner alone.
  std::error_code restrict_to_owner() const;

  CartellaSenzaLink(CartellaSenzaLink&& altra) noexcept;
  CartellaSenzaLink& operator=(CartellaSenzaLink&& altra) noexcept;
  CartellaSenzaLink(const CartellaSenzaLink&) = delete;
  CartellaSenzaLink& operator=(const CartellaSenzaLink&) = delete;
  ~CartellaSenzaLink();

 private:
  explicit CartellaSenzaLink(int fd) : fd_(fd) {}
  static std::expected<CartellaSenzaLink, std::error_code> held(std::expected<int, std::error_code> fd);
  std::error_code append_to(std::string_view nome, std::string_view bytes, bool sul_disco) const;
  int fd_;
};

}  // namespace qv::store
