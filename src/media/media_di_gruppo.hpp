#pragma once
// The bytes of a group's media for the media scheme and the saves: a closed core, a group that
// is still a request and a failed lookup each give their error, never bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "nucleo/nucleo.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::desktop {

inline constexpr std::string_view kGruppoSenzaImmagine = "il gruppo non ha un'immagine";

[[nodiscard]] std::expected<Bytes, Guaio> group_attachment_bytes(const Nucleo& nucleo, std::string_view group_id,
                                                                 std::int64_t riga);
[[nodiscard]] std::expected<Bytes, Guaio> group_image_bytes(const Nucleo& nucleo, std::string_view group_id);
[[nodiscard]] std::expected<void, Guaio> save_group_attachment(const Nucleo& nucleo, std::string_view group_id,
                                                               std::int64_t riga, const std::filesystem::path& file);

}  // namespace qv::desktop
