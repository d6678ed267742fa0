// The store's write-ahead log changed under the open store, as another process or a fault below
// the file system may change it: a row is committed, the log is cut to a length, or bytes of it
// are written over at an offset, as the input says, and another row is committed; then the copy
// of the log into the file is asked for and the store is closed, by the store's own functions.
// The input is a kind byte (even: a cut, odd: bytes written over), an offset as 4 bytes
// big-endian, and the bytes to write. A log left as the store wrote it is copied without a word;
// a copy the check refuses is damage, which leaves no clean-close mark and makes the next open
// refuse the file; nothing hangs or reads out of bounds.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "broken.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/base/chiusura.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/store.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

SecretKey32 chiave() {
  Key32 k;
  k.fill(1);
  return SecretKey32(k);
}

// A store closed cleanly, made once: each run starts from a copy of it.
const Bytes& closed_store(const fs::path& cartella) {
  static const Bytes fatto = [&] {
    const fs::path file = cartella / "modello.db";
    {
      auto s = store::store_open(file.string(), chiave());
      if (!s || !store::meta_put(*s, "voce:prima", Bytes(200, 1))) fuzz::broken("the model store is not written");
    }
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  return fatto;
}

Bytes input_of(std::uint8_t tipo, std::uint32_t da, ByteView scritti) {
  ByteWriter out;
  out.u8(tipo).u32_be(da).bytes(scritti);
  return out.finish();
}

}  // namespace

// Unchanged, cut before its first frame, inside a frame's header and a page, and the salts of
// the first frame and of the header written over.
std::vector<Bytes> qv::fuzz::seeds() {
  return {input_of(0, 1u << 30, {}), input_of(0, 0, {}), input_of(0, 32, {}), input_of(0, 32 + 24 + 100, {}),
          input_of(1, 32 + 8, Bytes(8, 0)), input_of(1, 16, Bytes(8, 0x5a)), input_of(1, 32 + 24 + 4096 + 24 + 8, Bytes(4, 0))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TemporaryFolder base;
  ByteReader in(ByteView(data, size));
  auto tipo = in.u8();
  auto da = in.u32_be();
  if (!tipo || !da) return 0;
  const ByteView scritti = in.rest();

  const fs::path cartella = base.path / "giro";
  std::error_code e;
  fs::remove_all(cartella, e);
  fs::create_directory(cartella);
  const fs::path file = cartella / "magazzino.db";
  const std::string path = file.string();
  {
    const Bytes& modello = closed_store(base.path);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(modello.data()), static_cast<std::streamsize>(modello.size()));
  }
  bool guasto = false;
  bool cambiato = false;
  {
    auto s = store::store_open(path, chiave());
    if (!s) fuzz::broken("a store closed cleanly does not open");
    if (!store::meta_put(*s, "voce:prima del cambio", Bytes(300, 2))) fuzz::broken("a row is not written");
    const fs::path log = path + "-wal";
    const std::uintmax_t lungo = fs::file_size(log, e);
    if (*tipo % 2 == 0) {
      cambiato = *da < lungo;
      if (cambiato) fs::resize_file(log, *da);
    } else if (*da < lungo && !scritti.empty()) {
      std::fstream f(log, std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(*da);
      std::string c(std::min<std::uintmax_t>(scritti.size(), lungo - *da), '\0');
      f.read(c.data(), static_cast<std::streamsize>(c.size()));
      cambiato = !std::equal(c.begin(), c.end(), scritti.begin());
      f.seekp(*da);
      f.write(reinterpret_cast<const char*>(scritti.data()), static_cast<std::streamsize>(scritti.size()));
    }
    (void)store::meta_put(*s, "voce:dopo il cambio", Bytes(300, 3));
    const auto copiato = store::log_copy_whole(*s);
    guasto = s->damage().has_value();
    if (!cambiato && (!copiato || guasto)) fuzz::broken("the copy of a log left as it was failed");
  }
  if (guasto && fs::exists(store::clean_close_mark_path(path))) fuzz::broken("damage left a clean-close mark");
  auto di_nuovo = store::store_open(path, chiave());
  if (guasto && di_nuovo) fuzz::broken("a file whose log was refused opened at the next start");
  return 0;
}
