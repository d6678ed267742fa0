#pragma once
// The folder that keeps attachments' local copies: one file per attachment blob, named by its
// id. A whole file only ever appears under its id through the rename of a complete, flushed
// temporary sibling; downloads and uploads write in place, piece by piece. The folder never
// holds a link of its own making, so a link found under an id is never read, written or cut
// through: it counts as no file, and a whole file renamed into place replaces the link itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {

struct MediaStore {
  std::optional<std::filesystem::path> cartella;
  // Moves on each reset, so that work begun on the old folder can tell.
  std::shared_ptr<std::atomic<std::uint64_t>> contatore = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// A failed file operation: the system's error, or one of the folder's own refusals.
struct ErroreFile {
  std::error_code codice;
  std::string testo;
};

// Creates the folder; a failure to do so is left for the first write to report.
MediaStore media_store_new(std::optional<std::filesystem::path> cartella);
// Empties and recreates the folder; a folder that does not exist is left so.
[[nodiscard]] std::expected<void, ClientError> reset_media_folder(MediaStore& media);

// The file of an id that may name one; none without a folder.
std::optional<std::filesystem::path> media_path(const MediaStore& media, std::string_view id);

// Queries read every problem as the absence of the file.
bool media_file_exists(const MediaStore& media, std::string_view id);
// Whether a link stands where the file belongs, which no query follows.
bool media_file_is_link(const MediaStore& media, std::string_view id);
std::uint64_t media_file_len(const MediaStore& media, std::string_view id);
// Up to n bytes from the offset; none at or past the end, or for n = 0.
std::optional<Bytes> read_media_at(const MediaStore& media, std::string_view id, std::uint64_t offset,
                                   std::uint64_t n);

// Creates the file when missing, never truncates it, flushes nothing.
[[nodiscard]] std::expected<void, ErroreFile> write_media_at(const MediaStore& media, std::string_view id, std::uint64_t offset,
                                               ByteView bytes);
// A file written in pieces becomes complete: shorter than expected is an error, longer is cut,
// then the file and its folder are flushed.
[[nodiscard]] std::expected<void, ErroreFile> finish_media_file(const MediaStore& media, std::string_view id,
                                                  std::uint64_t expected);
[[nodiscard]] std::expected<void, ErroreFile> write_media_file_atomic(const MediaStore& media, std::string_view id,
                                                        ByteView bytes);
void remove_media_file(const MediaStore& media, std::string_view id);

// Whether the local file holds the whole blob: for a blob sealed in pieces, exactly its sealed length.
bool local_copy_complete(const MediaStore& media, const protocol::AttachmentRef& ref);

[[nodiscard]] std::expected<void, ErroreFile> sync_folder(const std::filesystem::path& cartella);

// A rename that another holder of the file may briefly refuse: busy targets are retried after
// 10, 20, 40, 80, 160, 320, 500, 500 and 500 ms; any other failure is returned at once.
using Rinomina = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
using Dormi = std::function<void(std::chrono::milliseconds)>;
[[nodiscard]] std::expected<void, ErroreFile> rename_with_retry(const std::filesystem::path& da, const std::filesystem::path& a,
                                                  const Rinomina& rinomina, const Dormi& dormi);
[[nodiscard]] std::expected<void, ErroreFile> rename_with_retry(const std::filesystem::path& da, const std::filesystem::path& a);

}  // namespace qv::client
