/*
 * Checks a picture file picked as a sticker and prepares a stored sticker for one send. The type
 * is judged from the leading bytes and not from the file's name, through the same short list of
 * formats in both directions. For a send, the sticker is found by id among the recent ones, its
 * picture is written to a temporary file, and the object returned removes that file when it is
 * destroyed.
 */
#include "comandi/adesivi.hpp"

#include <algorithm>
#include <fstream>
#include <utility>

#include "comandi/corpo.hpp"
#include "media/anteprime.hpp"
#include "media/tipo_dei_media.hpp"
#include "qv/client/facciata/adesivi.hpp"
#include "qv/varco/messaggi.hpp"

namespace qv::desktop {
namespace {

// Serves both as the list of accepted formats and as the source of the file extension: none means
// that the type is refused.
std::optional<std::string> extension_of_picture(std::string_view tipo) {
  if (tipo == "image/jpeg") return "jpg";
  if (tipo == "image/png") return "png";
  if (tipo == "image/gif") return "gif";
  if (tipo == "image/webp") return "webp";
  return std::nullopt;
}

}  // namespace

Fatto sticker_file_check(const std::filesystem::path& file) {
  std::ifstream dentro(file, std::ios::binary);
  if (!dentro) return std::unexpected(std::string("il file non si legge"));
  std::error_code e;
  // The link itself is examined, not its target, so a symbolic link does not count as a regular
  // file.
  const auto stato = std::filesystem::symlink_status(file, e);
  if (e) return std::unexpected(std::string("il file non si legge"));
  // Anything but a regular file is given size 0 and meets the same refusal as an empty file.
  const auto dimensione = std::filesystem::is_regular_file(stato) ? std::filesystem::file_size(file, e) : 0;
  // The error is tested before the size, because a failed size query returns the largest value and
  // would read as a file too big.
  if (e) return std::unexpected(std::string("il file non si legge"));
  if (dimensione == 0) return std::unexpected(std::string("non e' un'immagine"));
  if (dimensione > client::kMaxByteAdesivo) return std::unexpected(std::string(client::kAdesivoTroppoGrande));
  Bytes testa(64);
  dentro.read(reinterpret_cast<char*>(testa.data()), static_cast<std::streamsize>(testa.size()));
  // A file shorter than 64 bytes sets the end and fail flags but not the bad one, so only a real
  // read error is refused here.
  if (dentro.bad()) return std::unexpected(std::string("il file non si legge"));
  // Cut to what was read: a 20-byte file leaves 20 bytes, and the type check sees no zero padding.
  testa.resize(static_cast<std::size_t>(dentro.gcount()));
  if (!extension_of_picture(sniff_media_type(testa))) {
    return std::unexpected(std::string("uno sticker e' un'immagine png, jpeg, gif o webp"));
  }
  return {};
}

std::expected<ImmagineDelloSticker, std::string> sticker_image(const std::vector<store::Sticker>& stickers,
                                                               std::string_view id) {
  const auto s = std::ranges::find(stickers, id, &store::Sticker::id);
  if (s == stickers.end()) return std::unexpected(std::string("quello sticker non c'e' piu'"));
  auto estensione = extension_of_picture(sniff_media_type(s->image));
  if (!estensione) return std::unexpected(std::string("quello sticker non e' un'immagine"));
  return ImmagineDelloSticker{s->image, std::move(*estensione), s->emoji};
}

// The guard object is built last, once the file has been written; the earlier failures return
// before there is any object to clean up.
varco::Esito<StickerDiPassaggio> StickerDiPassaggio::write(qv::client::Client& client,
                                                          const std::filesystem::path& cartella, std::string_view id) {
  auto stickers = dal_client(client::recent_stickers(client, client::kMaxAdesivi));
  if (!stickers) return std::unexpected(std::move(stickers).error());
  auto immagine = sticker_image(*stickers, id);
  if (!immagine) return std::unexpected(varco::guaio_from_text(std::move(immagine).error()));
  auto file = write_temp_file(cartella, immagine->byte, immagine->estensione);
  if (!file) return std::unexpected(varco::guaio_from_text(std::move(file).error()));
  return StickerDiPassaggio(std::move(*file), std::move(immagine->emoji));
}

StickerDiPassaggio::StickerDiPassaggio(std::filesystem::path file, std::optional<std::string> con)
    : emoji(std::move(con)), file_(std::move(file)) {}

// A moved-from optional still holds a value, so the source is emptied explicitly. Otherwise its
// destructor would delete the file that the new object now owns. After the move, `file()` must not
// be called on the source.
StickerDiPassaggio::StickerDiPassaggio(StickerDiPassaggio&& altro) noexcept
    : emoji(std::move(altro.emoji)), file_(std::exchange(altro.file_, std::nullopt)) {}

StickerDiPassaggio::~StickerDiPassaggio() {
  // The error code overload keeps the removal from throwing inside a destructor; a file already
  // gone is no problem.
  std::error_code ignorato;
  if (file_) std::filesystem::remove(*file_, ignorato);
}

std::optional<std::string> clean_emoji(const std::optional<std::string>& emoji) {
  if (!emoji) return std::nullopt;
  auto pulita = varco::clean_one_line(*emoji, kLatoEmoji);
  if (pulita.empty()) return std::nullopt;
  return pulita;
}

}  // namespace qv::desktop
