#pragma once
// The checks of the user's stickers: a picked file before it joins the collection, and one
// sticker's picture found for sending.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fatto.hpp"
#include "qv/varco/guaio.hpp"
#include "qv/store/messaggi/stickers.hpp"

namespace qv::client {
class Client;
}

namespace qv::desktop {

inline constexpr std::size_t kLatoEmoji = 16;

Fatto sticker_file_check(const std::filesystem::path& file);

struct ImmagineDelloSticker {
  Bytes byte;
  std::string estensione;
  std::optional<std::string> emoji;
};
std::expected<ImmagineDelloSticker, std::string> sticker_image(const std::vector<store::Sticker>& stickers,
                                                               std::string_view id);

// A sticker among the 200 newest, its picture written to a passage file in `cartella` for one
// send: the file goes with this object, whatever the send answered.
class StickerDiPassaggio {
 public:
  static varco::Esito<StickerDiPassaggio> write(qv::client::Client& client, const std::filesystem::path& cartella,
                                                std::string_view id);
  StickerDiPassaggio(StickerDiPassaggio&& altro) noexcept;
  StickerDiPassaggio& operator=(StickerDiPassaggio&&) = delete;
  ~StickerDiPassaggio();

  const std::filesystem::path& file() const { return *file_; }
  std::optional<std::string> emoji;

 private:
  StickerDiPassaggio(std::filesystem::path file, std::optional<std::string> con);
  std::optional<std::filesystem::path> file_;
};

// One line of at most 16 characters; none when nothing is left.
std::optional<std::string> clean_emoji(const std::optional<std::string>& emoji);

}  // namespace qv::desktop
