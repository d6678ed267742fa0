#pragma once
// Keeping a folder to the user who runs the program, and out of the desktop's search index.

#include <expected>
#include <filesystem>
#include <string>

namespace qv::desktop {

// The folder becomes 0700, so that files made inside later are out of other users' reach
// whatever their own modes, and gets a ".trackerignore" that keeps the indexer out of it.
// Failure: "{step}: {error}"; the rights already set stay.
[[nodiscard]] std::expected<void, std::string> restrict_folder_to_user(const std::filesystem::path& cartella);

}  // namespace qv::desktop
