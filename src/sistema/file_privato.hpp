#pragma once
// Files and folders that only the current user may read: the custody's key material. Each lies in
// the folder of its row of the data folder's table, reached without following a link.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/store/base/voce.hpp"

namespace qv::desktop {

// Writes every byte to the open file, flushes it to the disk and closes it: 0, or the
// first error number.
int write_flush_close(int fd, ByteView contenuto);

// Makes the folder `voce` sits in below the data folder `dati`, as its row opens it, and closes it
// to other users.
[[nodiscard]] std::expected<void, std::string> crea_cartella_privata(const std::filesystem::path& dati,
                                                                     const store::Voce& voce);
// Creates `nome` in that folder, readable and writable by the user only; an existing entry is a
// failure.
[[nodiscard]] std::expected<void, std::string> crea_file_privato(const std::filesystem::path& dati, const store::Voce& voce,
                                                                 std::string_view nome, ByteView contenuto);
// The names of the keys in the row's folder, each file's name less `estensione`, in order; none when
// the folder is not made yet.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> key_names(const std::filesystem::path& dati,
                                                                             const store::Voce& voce,
                                                                             std::string_view estensione);
// The whole file `nome` of the row's folder, or none when it or its folder is missing. A link at
// its name or at one of its folders, anything but a regular file and a file past the row's limit
// are refused, in words that say which, and never waited on.
[[nodiscard]] std::expected<std::optional<SecretBytes>, std::string> leggi_file_privato(const std::filesystem::path& dati,
                                                                                       const store::Voce& voce,
                                                                                       std::string_view nome);

}  // namespace qv::desktop
