#pragma once
// A name of the data folder opened by its row: the folders above it and the name itself are
// reached without following a link, a read takes a regular file within the row's limit, and a
// failure names the entry by its path in the data folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/fatto.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/store/base/voce.hpp"

namespace qv::desktop {

// The folder the row sits in; its folders are made when `crea`, a link where one belongs replaced.
std::expected<store::CartellaSenzaLink, std::string> folder_of_row(const std::filesystem::path& dati,
                                                                   const store::Voce& voce, bool crea);
// The folder the row sits in as it stands, none when it is not made yet; nothing is made or replaced.
std::expected<std::optional<store::CartellaSenzaLink>, std::string> existing_folder_of_row(const std::filesystem::path& dati,
                                                                                          const store::Voce& voce);
// The row's file whole; none when it is missing or its folder is.
std::expected<std::optional<std::string>, std::string> read_row(const std::filesystem::path& dati,
                                                                const store::Voce& voce);
// The same for `nome` in the row's folder, one of its family's names.
std::expected<std::optional<std::string>, std::string> read_in_row(const std::filesystem::path& dati,
                                                                   const store::Voce& voce, std::string_view nome);
// Written to a fresh sibling, then renamed over the name: a link there goes as a link.
Fatto write_row(const std::filesystem::path& dati, const store::Voce& voce, std::string_view bytes);
// Whatever stands at the name goes, a link as a link; a missing one is no failure.
Fatto remove_row(const std::filesystem::path& dati, const store::Voce& voce);
// The same for `nome` in the row's folder, one of its family's names.
Fatto remove_in_row(const std::filesystem::path& dati, const store::Voce& voce, std::string_view nome);
// Whether anything stands at `nome` in the row's folder, a link or a file alike.
bool has_entry(const std::filesystem::path& dati, const store::Voce& voce, std::string_view nome);
// Whether a mark stands at its name: a regular file there is one, nothing there is none, and
// anything else (a link, a FIFO, a folder) is told in words that name it.
std::expected<bool, std::string> mark_state(const std::filesystem::path& dati, const store::Voce& voce);
// The same, with whatever is not a regular file counted as no mark.
bool mark_present(const std::filesystem::path& dati, const store::Voce& voce);

}  // namespace qv::desktop
