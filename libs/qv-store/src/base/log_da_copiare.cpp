#include "base/log_da_copiare.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::store {

namespace {

// SQLite's write-ahead log: a 32-byte header whose bytes 16 to 23 are the round's salts, then
// frames of a 24-byte header, whose bytes 8 to 15 repeat those salts, and one page each. Its
// index, the -shm file, begins with two copies of a 48-byte header in the machine's byte order
// (the frames counted at 16, the page size at 14, the salts at 32), then the count of frames
// already copied at 96.
constexpr std::size_t kTestataDelLog = 32;
constexpr std::size_t kTestataDelFrame = 24;
constexpr std::size_t kTestataDellIndice = 48;
constexpr std::size_t kIndiceLetto = 100;
constexpr std::array<std::uint8_t, 4> kMagia{0x37, 0x7f, 0x06, 0x82};
// Frames read at once: a page of 64 KiB at most, so some 4 MiB.
constexpr std::uint32_t kFramePerLettura = 64;
// A new round begun while the frames were read makes them another round's: read again.
constexpr int kTentativi = 3;

struct Indice {
  std::uint32_t contati = 0;
  std::uint32_t copiati = 0;
  std::size_t pagina = 0;
  std::string sali;
};

std::uint32_t in_ordine_della_macchina(const std::string& b, std::size_t da) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + da, sizeof v);
  return v;
}

// None when there is no index to read, or its two copies differ, one being written.
std::optional<Indice> read_index(const CartellaSenzaLink& cartella, const std::string& nome) {
  auto b = cartella.read_file(nome, kIndiceLetto);
  if (!b || b->size() < kIndiceLetto || b->compare(0, kTestataDellIndice, *b, kTestataDellIndice, kTestataDellIndice) != 0)
    return std::nullopt;
  if ((*b)[12] == 0) return std::nullopt;
  std::uint16_t pagina = 0;
  std::memcpy(&pagina, b->data() + 14, sizeof pagina);
  Indice i;
  i.contati = in_ordine_della_macchina(*b, 16);
  i.copiati = in_ordine_della_macchina(*b, 96);
  // 65536 does not fit in 16 bits and is written as 1.
  i.pagina = pagina == 1 ? 65536 : pagina;
  i.sali = b->substr(32, 8);
  return i;
}

bool header_is_the_rounds(const std::optional<std::string>& testata, const std::string& sali) {
  if (!testata || testata->size() < kTestataDelLog) return false;
  // The last bit of the magic number tells the checksums' byte order.
  for (std::size_t i = 0; i < kMagia.size(); ++i) {
    const auto c = static_cast<std::uint8_t>((*testata)[i]);
    if ((i + 1 < kMagia.size() ? c : (c & 0xfe)) != kMagia[i]) return false;
  }
  return testata->compare(16, 8, sali) == 0;
}

bool frames_are_the_rounds(const CartellaSenzaLink& cartella, const std::string& log, const Indice& indice) {
  if (!header_is_the_rounds(cartella.read_file_at(log, 0, kTestataDelLog), indice.sali)) return false;
  const std::size_t passo = kTestataDelFrame + indice.pagina;
  for (std::uint32_t primo = indice.copiati + 1; primo <= indice.contati; primo += kFramePerLettura) {
    const std::uint32_t quanti = std::min(kFramePerLettura, indice.contati - primo + 1);
    const auto da = static_cast<off_t>(kTestataDelLog + (primo - 1) * passo);
    auto letti = cartella.read_file_at(log, da, quanti * passo);
    if (!letti || letti->size() < quanti * passo) return false;
    for (std::uint32_t f = 0; f < quanti; ++f) {
      if (letti->compare(f * passo + 8, 8, indice.sali) != 0) return false;
    }
  }
  return true;
}

}  // namespace

bool frames_to_copy_are_the_logs(std::string_view store_path) {
  const std::filesystem::path file(store_path);
  auto cartella = CartellaSenzaLink::open_chosen(file.parent_path());
  if (!cartella) return true;
  const std::string indice = file.filename().string() + "-shm";
  const std::string log = file.filename().string() + "-wal";
  for (int volta = 0; volta < kTentativi; ++volta) {
    auto prima = read_index(*cartella, indice);
    if (!prima) continue;
    if (prima->copiati >= prima->contati || prima->pagina < 512) return true;
    const bool propri = frames_are_the_rounds(*cartella, log, *prima);
    // Frames counted since are of the same round, and those read are still counted; a round
    // begun meanwhile holds other frames where these were.
    auto dopo = read_index(*cartella, indice);
    if (dopo && dopo->sali == prima->sali && dopo->contati >= prima->contati) return propri;
  }
  return true;
}

}  // namespace qv::store
