// A store file as the start finds it on disk, damaged or not: its bytes and, optionally, those of
// its log, written into a folder of their own, then opened as the program opens its store (the
// full check, the clean-close mark, the mark of damage met in a run). The input is a byte of
// marks (bit 0: the last close was clean, bit 1: a run found the file damaged), the file's length
// as 4 bytes big-endian, the file, and the log. Every open ends as a value; one that gives a store
// reads and writes a little through it, and damage met in that run makes the next open refuse the
// file, however whole its pages read by then. The log's frames carry running sums that SQLite
// checks before it takes a page from them: most mutations write them anew, so that changed pages
// in the log reach the store.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "broken.hpp"
#include "people.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/sqlite.hpp"
#include "qv/store/base/store.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

enum Segni : std::uint8_t { kChiusoPulito = 1, kGuastoRicordato = 2 };

// The store tests' own stand-in for the key the custody gives.
SecretKey32 chiave() {
  Key32 k;
  k.fill(1);
  return SecretKey32(k);
}

void write_file(const fs::path& path, ByteView bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One run's folder, empty at its start and removed at its end; the process's own folder goes
// when the process ends.
struct Giro {
  fs::path cartella;
  fs::path file = cartella / "magazzino.db";
  explicit Giro(const fs::path& base) : cartella(base / "giro") {
    std::error_code e;
    fs::remove_all(cartella, e);
    fs::create_directory(cartella);
  }
  ~Giro() {
    std::error_code e;
    fs::remove_all(cartella, e);
  }
  Giro(const Giro&) = delete;
  Giro& operator=(const Giro&) = delete;
};

const fs::path& base() {
  static const test::TemporaryFolder cartella;
  return cartella.path;
}

Bytes input_of(std::uint8_t segni, ByteView file, ByteView log) {
  ByteWriter out;
  out.u8(segni).u32_be(static_cast<std::uint32_t>(file.size())).bytes(file).bytes(log);
  return out.finish();
}

constexpr std::uint32_t kMagicaDelLog = 0x377f0682;
constexpr std::size_t kTestaDelLog = 32;
constexpr std::size_t kTestaDelQuadro = 24;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The log's running sum over `n` bytes (a multiple of 8), in the words' order the magic names.
void add_to_sum(const std::uint8_t* p, std::size_t n, bool big_endian, std::uint32_t (&s)[2]) {
  const auto word = [&](const std::uint8_t* w) {
    return big_endian ? be32(w) : std::uint32_t{w[3]} << 24 | std::uint32_t{w[2]} << 16 | std::uint32_t{w[1]} << 8 | w[0];
  };
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    s[0] += word(p + i) + s[1];
    s[1] += word(p + i + 4) + s[0];
  }
}

// Writes anew the log's header sum, and each whole frame's salts and sum after it.
void rewrite_log_sums(std::uint8_t* log, std::size_t size) {
  if (size < kTestaDelLog || (be32(log) & ~1U) != kMagicaDelLog) return;
  const bool big_endian = (be32(log) & 1U) != 0;
  const std::uint32_t pagina = be32(log + 8);
  if (pagina < 512 || pagina > 65536 || (pagina & (pagina - 1)) != 0) return;
  std::uint32_t s[2] = {0, 0};
  add_to_sum(log, 24, big_endian, s);
  put_be32(log + 24, s[0]);
  put_be32(log + 28, s[1]);
  for (std::size_t at = kTestaDelLog; at + kTestaDelQuadro + pagina <= size; at += kTestaDelQuadro + pagina) {
    std::uint8_t* quadro = log + at;
    std::copy(log + 16, log + 24, quadro + 8);
    add_to_sum(quadro, 8, big_endian, s);
    add_to_sum(quadro + kTestaDelQuadro, pagina, big_endian, s);
    put_be32(quadro + 16, s[0]);
    put_be32(quadro + 20, s[1]);
  }
}

// What a run does with a store that opened: reads that go over its tables, and writes.
void use(store::Store& s) {
  (void)store::list_contacts(s);
  (void)store::files_in_sigillo(s);
  (void)store::meta_get(s, "verifica_radice");
  (void)store::meta_put(s, "voce:del-giro", as_bytes("scritta nel giro"));
  (void)store::file_in_sigillo_put(s, "a1", {"bea", "/home/anna/foto.jpg", "image/jpeg", false});
  (void)store::meta_get(s, "voce:del-giro");
}

}  // namespace

// A fresh store, one with a few rows, one whose key slots go round, and one as a run killed with
// the store open leaves it, its commits still in the log: each as the store's own code writes them.
std::vector<Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  Giro giro(base());
  const fs::path log = giro.file.string() + "-wal";
  {
    auto s = store::store_open(giro.file.string(), chiave());
    if (!s) broken("a fresh store does not open");
  }
  out.push_back(input_of(kChiusoPulito, read_file(giro.file), {}));
  out.push_back(input_of(0, read_file(giro.file), {}));
  {
    auto s = store::store_open(giro.file.string(), chiave());
    if (!s) broken("a store closed cleanly does not open");
    protocol::Contact bea;
    bea.address = address_of(2);
    bea.username = "bea";
    bea.identity = protocol::identity_public_keys(identity_of("bea"));
    if (!store::put_contact(*s, bea, 1'700'000'000'000)) broken("a contact is not written");
    for (int i = 0; i < 8; ++i) {
      if (!store::meta_put(*s, "voce:" + std::to_string(i), Bytes(200, static_cast<std::uint8_t>(i)))) broken("a row is not written");
    }
  }
  out.push_back(input_of(kChiusoPulito, read_file(giro.file), {}));
  out.push_back(input_of(kGuastoRicordato, read_file(giro.file), {}));
  {
    // A copy whose key slots go round: the contact's slot its own parent.
    const fs::path giri = giro.cartella / "giri.db";
    fs::copy_file(giro.file, giri);
    auto c = store::Connection::open(giri.string(), SQLITE_OPEN_READWRITE);
    if (!c || !c->exec("UPDATE key_slots SET parent_idx = scope_idx WHERE parent_idx IS NOT NULL")) broken("a slot is not altered");
  }
  out.push_back(input_of(0, read_file(giro.cartella / "giri.db"), {}));
  {
    auto s = store::store_open(giro.file.string(), chiave());
    if (!s) broken("a store with rows does not open");
    if (!store::file_in_sigillo_put(*s, "a1", {"bea", "/home/anna/foto.jpg", "image/jpeg", false}) ||
        !store::meta_put(*s, "voce:dopo", Bytes(300, 7)))
      broken("a row is not written");
    // Copied with the store still open: the commits are in the log, not yet in the file.
    out.push_back(input_of(0, read_file(giro.file), read_file(log)));
  }
  return out;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                                unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  // One mutation in four keeps the sums it left, so that their checks are fuzzed too.
  if (seed % 4 == 0 || size < 5) return size;
  const std::size_t file = be32(data + 1);
  if (file <= size - 5) rewrite_log_sums(data + 5 + file, size - 5 - file);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(ByteView(data, size));
  auto segni = in.u8();
  auto lunghezza = in.u32_be();
  if (!segni || !lunghezza || *lunghezza > in.remaining()) return 0;
  const ByteView file = *in.take(*lunghezza);
  const ByteView log = in.rest();
  // An empty file is waited on as one another process is still making, for seconds; the store's
  // own tests show that it is refused.
  if (file.empty()) return 0;

  Giro giro(base());
  const std::string path = giro.file.string();
  write_file(giro.file, file);
  if (!log.empty()) write_file(path + "-wal", log);
  if (*segni & kChiusoPulito) store::ChiusuraPulita().arm(path);
  if (*segni & kGuastoRicordato) store::remember_damage(path);

  bool guasto_nel_giro = false;
  {
    auto s = store::store_open(path, chiave());
    if (s && (*segni & kGuastoRicordato)) fuzz::broken("a file a run found damaged opened");
    if (!s) return 0;
    use(*s);
    guasto_nel_giro = s->damage().has_value();
  }
  auto di_nuovo = store::store_open(path, chiave());
  if (guasto_nel_giro && di_nuovo) fuzz::broken("a file a run found damaged opened at the next start");
  if (di_nuovo) use(*di_nuovo);
  return 0;
}
