#pragma once
// The user's own stickers, kept inside the store: the image and its emoji are sealed together
// under the root key, since the emoji in clear would tell what the picture shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct Sticker {
  std::string id;
  Bytes image;
  std::optional<std::string> emoji;
  bool operator==(const Sticker&) const = default;
};

// Replaces a sticker with the same id whole, time included.
[[nodiscard]] Result<void> sticker_put(Store& store, std::string_view id, ByteView image, std::optional<std::string_view> emoji,
                         std::int64_t at_ms);
[[nodiscard]] Result<void> sticker_delete(Store& store, std::string_view id);
[[nodiscard]] Result<std::uint64_t> sticker_count(Store& store);
// Newest first. A payload too short for its own length is left out; an emoji that is not
// UTF-8 is dropped, not the sticker.
[[nodiscard]] Result<std::vector<Sticker>> stickers_recent(Store& store, std::uint64_t limit);
// One sticker, opening only its own payload; none when absent or malformed.
[[nodiscard]] Result<std::optional<Sticker>> sticker_get(Store& store, std::string_view id);

}  // namespace qv::store
