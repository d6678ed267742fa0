#pragma once
// Files and folders that only the current user may read: the stand-ins' key material.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {

// Writes every byte to the open file, flushes it to the disk and closes it: 0, or the
// first error number.
int write_flush_close(int fd, ByteView contenuto);

// Creates the folder (and its parents) and restricts it to the user.
[[nodiscard]] std::expected<void, std::string> crea_cartella_privata(const std::filesystem::path& cartella);
// Creates the file, readable and writable by the user only; an existing file is a failure.
[[nodiscard]] std::expected<void, std::string> crea_file_privato(const std::filesystem::path& file, ByteView contenuto);
// The whole file, or none when it is missing. A link at its name, anything but a regular file and a
// file of more than `limite` bytes are refused, in words that say which, and never waited on.
[[nodiscard]] std::expected<std::optional<SecretBytes>, std::string> leggi_file_privato(const std::filesystem::path& file,
                                                                                       std::size_t limite);

}  // namespace qv::desktop
