#pragma once
// The temporary files that exports began. Each is named in a list in the data folder before it is
// made, since it lies beside whatever file the user chose: a process killed in an export leaves
// it there, with the history in it, and the next start removes it.

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "qv/client/client_config.hpp"

namespace qv::client {

inline constexpr std::string_view kDiarioDelleEsportazioni = ".esportazioni-in-corso";
// What the temporary file of an export holds in its name.
inline constexpr std::string_view kSegnoDelParziale = ".parziale-";

// The list beside the store; none for a store in memory.
std::optional<std::filesystem::path> partial_exports_journal(const ClientConfig& config);
// Noted and flushed to the disk before the file is made.
[[nodiscard]] std::error_code note_partial_export(const std::filesystem::path& diario,
                                                  const std::filesystem::path& parziale);
// The list once the export it names has ended, finished or not: exports run one at a time,
// under the store's lock, so it names no other.
void forget_partial_exports(const std::filesystem::path& diario);
// Removes every file the list names, then the list. Only a name an export gives is removed, and
// a link goes without what it points at.
void remove_partial_exports(const std::filesystem::path& diario);

}  // namespace qv::client
