#include "base/log_da_copiare.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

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
// The first region of the index, as SQLite maps it.
constexpr int kRegioneDellIndice = 32768;
constexpr std::array<std::uint8_t, 4> kMagia{0x37, 0x7f, 0x06, 0x82};
// Frames read at once: a page of 64 KiB at most, so some 4 MiB.
constexpr std::uint32_t kFramePerLettura = 64;
// A new round begun while the frames were read makes them another round's: read again.
constexpr int kTentativi = 3;

// The connection's own handles of its file, through which the index is mapped, and of its log.
struct Maniglie {
  sqlite3_file* file = nullptr;
  sqlite3_file* log = nullptr;
};

// Whether the file is kept with a write-ahead log: bytes 18 and 19 of its header are 2 then, written
// into the file itself before its first frame. A journal of another kind has no index, and mapping
// one would make it.
bool kept_with_a_log(sqlite3_file* file) {
  std::array<char, 2> versioni{};
  return file->pMethods->xRead(file, versioni.data(), static_cast<int>(versioni.size()), 18) == SQLITE_OK &&
         versioni[0] == 2 && versioni[1] == 2;
}

std::optional<Maniglie> handles_of(sqlite3* db) {
  Maniglie m;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &m.file) != SQLITE_OK ||
      sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &m.log) != SQLITE_OK)
    return std::nullopt;
  // No journal open yet, or one that is not a log: nothing to tell.
  if (m.file == nullptr || m.file->pMethods == nullptr || m.file->pMethods->iVersion < 2 ||
      m.file->pMethods->xShmMap == nullptr || m.log == nullptr || m.log->pMethods == nullptr ||
      !kept_with_a_log(m.file))
    return std::nullopt;
  return m;
}

struct Indice {
  std::uint32_t contati = 0;
  std::uint32_t copiati = 0;
  std::size_t pagina = 0;
  std::string sali;

  std::size_t frame() const { return kTestataDelFrame + pagina; }
  off_t frame_at(std::uint32_t numero) const { return static_cast<off_t>(kTestataDelLog + (numero - 1) * frame()); }
};

std::uint32_t in_ordine_della_macchina(const std::string& b, std::size_t da) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + da, sizeof v);
  return v;
}

// None when the index is not mapped whole, or its two copies differ, one being written. The
// region the connection already maps is only looked up, never made or grown.
std::optional<Indice> read_index(const Maniglie& m) {
  volatile void* regione = nullptr;
  if (m.file->pMethods->xShmMap(m.file, 0, kRegioneDellIndice, 0, &regione) != SQLITE_OK || regione == nullptr)
    return std::nullopt;
  m.file->pMethods->xShmBarrier(m.file);
  std::string b(kIndiceLetto, '\0');
  std::memcpy(b.data(), const_cast<void*>(regione), kIndiceLetto);
  if (b.compare(0, kTestataDellIndice, b, kTestataDellIndice, kTestataDellIndice) != 0 || b[12] == 0) return std::nullopt;
  std::uint16_t pagina = 0;
  std::memcpy(&pagina, b.data() + 14, sizeof pagina);
  Indice i;
  i.contati = in_ordine_della_macchina(b, 16);
  i.copiati = in_ordine_della_macchina(b, 96);
  // 65536 does not fit in 16 bits and is written as 1.
  i.pagina = pagina == 1 ? 65536 : pagina;
  i.sali = b.substr(32, 8);
  return i;
}

// Exactly `quanti` bytes of the log from `da`; none where it ends sooner or the read fails.
std::optional<std::string> read_log(const Maniglie& m, off_t da, std::size_t quanti) {
  std::string b(quanti, '\0');
  if (m.log->pMethods->xRead(m.log, b.data(), static_cast<int>(quanti), da) != SQLITE_OK) return std::nullopt;
  return b;
}

bool header_is_the_rounds(const Maniglie& m, const std::string& sali) {
  auto testata = read_log(m, 0, kTestataDelLog);
  if (!testata) return false;
  // The last bit of the magic number tells the checksums' byte order.
  for (std::size_t i = 0; i < kMagia.size(); ++i) {
    const auto c = static_cast<std::uint8_t>((*testata)[i]);
    if ((i + 1 < kMagia.size() ? c : (c & 0xfe)) != kMagia[i]) return false;
  }
  return testata->compare(16, 8, sali) == 0;
}

// Frames `primo` to `ultimo` are there, each of the round.
bool frames_are_the_rounds(const Maniglie& m, const Indice& indice, std::uint32_t primo, std::uint32_t ultimo) {
  const std::size_t passo = indice.frame();
  for (; primo <= ultimo; primo += kFramePerLettura) {
    const std::uint32_t quanti = std::min(kFramePerLettura, ultimo - primo + 1);
    auto letti = read_log(m, indice.frame_at(primo), quanti * passo);
    if (!letti) return false;
    for (std::uint32_t f = 0; f < quanti; ++f) {
      if (letti->compare(f * passo + 8, 8, indice.sali) != 0) return false;
    }
  }
  return true;
}

// `propri` on the frames counted and not yet copied, against an index that stayed in one round
// while they were read; true when there are none, or no such reading could be made.
bool uncopied_frames_pass(sqlite3* db, const std::function<bool(const Maniglie&, const Indice&)>& propri) {
  auto m = handles_of(db);
  if (!m) return true;
  for (int volta = 0; volta < kTentativi; ++volta) {
    auto prima = read_index(*m);
    if (!prima) continue;
    if (prima->copiati >= prima->contati || prima->pagina < 512) return true;
    const bool esito = header_is_the_rounds(*m, prima->sali) && propri(*m, *prima);
    // Frames counted since are of the same round, and those read are still counted; a round
    // begun meanwhile holds other frames where these were.
    auto dopo = read_index(*m);
    if (dopo && dopo->sali == prima->sali && dopo->contati >= prima->contati) return esito;
  }
  return true;
}

}  // namespace

bool frames_to_copy_are_the_logs(sqlite3* db) {
  return uncopied_frames_pass(db, [](const Maniglie& m, const Indice& i) {
    return frames_are_the_rounds(m, i, i.copiati + 1, i.contati);
  });
}

bool frames_since_checked_are_the_logs(sqlite3* db, FramesControllati& controllati) {
  return uncopied_frames_pass(db, [&controllati](const Maniglie& m, const Indice& i) {
    const std::uint32_t dal = controllati.sali == i.sali ? std::min(controllati.ultimo, i.contati) : 1;
    if (!frames_are_the_rounds(m, i, std::max(dal, i.copiati + 1), i.contati)) return false;
    controllati = {i.sali, i.contati};
    return true;
  });
}

}  // namespace qv::store
