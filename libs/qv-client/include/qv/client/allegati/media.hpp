#pragma once
// The folder that keeps attachments' local copies, and the uploads in progress.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/random.hpp"

namespace qv::client {

struct MediaStore {
  std::optional<std::filesystem::path> cartella;
  // Moves on each reset, so that work begun on the old folder can tell.
  std::shared_ptr<std::atomic<std::uint64_t>> contatore = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Creates the folder; a failure to do so is left for the first write to report.
MediaStore media_store_new(std::optional<std::filesystem::path> cartella);
// Empties and recreates the folder.
std::expected<void, ClientError> reset_media_folder(MediaStore& media);

struct Caricamenti {
  std::uint64_t next_upload_id = 0;
};

// The first upload's number: random in [2^32, 2^52 - 2^32), so that numbers of two runs do
// not meet and stay exact in the interface's numbers.
std::uint64_t first_upload_id(RandomSource& rng);

}  // namespace qv::client
