/*
 * Reads a photo whole into memory, has it turned into a small JPEG and writes that under a name
 * made from the stamp, giving the path back. The first step that fails ends the call with its own
 * message. The plaintext sits in a buffer that is wiped on every way out, early returns included.
 */
#include "media/compressione.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "qv/client/facciata/allegati.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFotoCambiata = "la foto e' cambiata mentre si leggeva";

// The photo's plaintext is wiped before its buffer goes.
struct Letto {
  Bytes byte;
  ~Letto() {
    // The whole capacity is wiped, not just the size; a buffer that never allocated is left alone.
    if (byte.capacity() > 0) secure_wipe(byte.data(), byte.capacity());
  }
};

}  // namespace

std::expected<fs::path, std::string> compress_photo(const fs::path& sorgente, const fs::path& cartella, std::uint64_t stamp) {
  std::error_code errore;
  const auto dimensione = fs::file_size(sorgente, errore);
  if (errore) return std::unexpected("la foto non si legge: " + errore.message());
  if (dimensione > kFotoMassima) return std::unexpected(std::string("la foto e' troppo grande per comprimerla"));
  Letto letto;
  {
    std::ifstream dentro(sorgente, std::ios::binary);
    if (!dentro) return std::unexpected(std::string("la foto non si legge: ") + std::strerror(errno));
    // No more than the size checked: a file that grew meanwhile is not read on without end.
    letto.byte.resize(static_cast<std::size_t>(dimensione));
    dentro.read(reinterpret_cast<char*>(letto.byte.data()), static_cast<std::streamsize>(letto.byte.size()));
    if (dentro.bad()) return std::unexpected(std::string("la foto non si legge: ") + std::strerror(errno));
    // A file cut from 100 bytes to 80 gives a count of 80; one grown to 120 still has a byte to
    // peek at after the 100th.
    if (static_cast<std::uintmax_t>(dentro.gcount()) != dimensione || dentro.peek() != std::char_traits<char>::eof()) {
      return std::unexpected(std::string(kFotoCambiata));
    }
  }
  auto jpeg = client::make_preview_jpeg(letto.byte);
  if (!jpeg) return std::unexpected(std::string("la foto non si comprime"));
  const auto destinazione = cartella / ("compressa-" + std::to_string(stamp) + ".jpg");
  std::ofstream fuori(destinazione, std::ios::binary | std::ios::trunc);
  fuori.write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
  // Closed before the check, since bytes still held in the stream's buffer may fail only when
  // flushed here.
  fuori.close();
  if (!fuori) return std::unexpected(std::string("la foto compressa non si scrive: ") + std::strerror(errno));
  return destinazione;
}

}  // namespace qv::desktop
