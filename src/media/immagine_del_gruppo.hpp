#pragma once
// The picture file the user chose for a group, read and made a small JPEG before it goes to the
// members.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

inline constexpr std::uint64_t kImmagineDelGruppoMassima = 31'457'280;

enum class ImmagineNonLetta : std::uint8_t {
  // Missing, not a plain file, empty, too large, growing while read, or a read error.
  Illeggibile,
  NonImmagine,
};

[[nodiscard]] std::expected<Bytes, ImmagineNonLetta> read_group_image_file(const std::filesystem::path& percorso);

}  // namespace qv::desktop
