#pragma once
// The temporary files that exports began. Each is named in a list in the data folder before it is
// made, since it lies beside whatever file the user chose: a process killed in an export leaves
// it there, with the history in it, and the next start removes it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "qv/client/client_config.hpp"

namespace qv::client {

inline constexpr std::string_view kDiarioDelleEsportazioni = ".esportazioni-in-corso";
// What the temporary file of an export holds in its name, before a random UUID in lower case.
inline constexpr std::string_view kSegnoDelParziale = ".parziale-";
// How every file an export writes begins: "MORVANE-EXPORT" and two zero bytes.
inline constexpr std::array<std::uint8_t, 16> kInizioDelleEsportazioni{'M', 'O', 'R', 'V', 'A', 'N', 'E', '-',
                                                                     'E', 'X', 'P', 'O', 'R', 'T', 0,   0};

// Whether `nome` is a name an export gives its temporary file: a chosen name, then the sign and
// the UUID.
bool is_partial_export_name(std::string_view nome);

// The list beside the store; none for a store in memory.
std::optional<std::filesystem::path> partial_exports_journal(const ClientConfig& config);
// Noted and flushed to the disk before the file is made; a link, a FIFO or a device standing at the
// list's name goes as itself and a list is made in its place.
[[nodiscard]] std::error_code note_partial_export(const std::filesystem::path& diario,
                                                  const std::filesystem::path& parziale);
// The list once the export it names has ended, finished or not: exports run one at a time,
// under the store's lock, so it names no other.
void forget_partial_exports(const std::filesystem::path& diario);
// Removes every file the list names, then the list. Only a regular file is removed, under a name
// an export gives and beginning as an export does; the list is not read through a link.
void remove_partial_exports(const std::filesystem::path& diario);

}  // namespace qv::client
