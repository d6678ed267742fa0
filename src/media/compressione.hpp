#pragma once
// A chosen photo as a small JPEG before it is sent: decoded within the bounded decoder's
// limits, which a file's header is checked against before anything is allocated.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace qv::desktop {

inline constexpr std::uintmax_t kFotoMassima = 33'554'432;

// "compressa-" and the stamp (nanoseconds since the epoch) and ".jpg" in the folder.
std::expected<std::filesystem::path, std::string> compress_photo(const std::filesystem::path& sorgente,
                                                                 const std::filesystem::path& cartella,
                                                                 std::uint64_t stamp);

}  // namespace qv::desktop
