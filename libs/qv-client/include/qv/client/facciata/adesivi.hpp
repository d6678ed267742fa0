#pragma once
// The user's own sticker collection on this device: at most 200 images of at most 2 MiB each,
// stored exactly as read, each with an optional emoji. Nothing here talks to the service.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/store/messaggi/stickers.hpp"

namespace qv::client {

class Client;

inline constexpr std::uint64_t kMaxAdesivi = 200;
inline constexpr std::size_t kMaxByteAdesivo = 2'097'152;
inline constexpr std::string_view kAdesivoTroppoGrande = "uno sticker non puo superare due megabyte";

// The new sticker's id.
[[nodiscard]] std::expected<std::string, ClientError> add_sticker(Client& client, const std::filesystem::path& path,
                                                         std::optional<std::string_view> emoji);
// An id that names no sticker is no failure.
[[nodiscard]] std::expected<void, ClientError> remove_sticker(Client& client, std::string_view id);
// Newest first.
[[nodiscard]] std::expected<std::vector<store::Sticker>, ClientError> recent_stickers(Client& client, std::uint64_t limit);
// What a send takes: one sticker, without opening the rest of the collection.
[[nodiscard]] std::expected<std::optional<store::Sticker>, ClientError> sticker_by_id(Client& client, std::string_view id);

}  // namespace qv::client
