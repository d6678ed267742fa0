// The link-free folder helper over a folder whose entries the input makes: each entry is a kind
// byte (a file, a link to a file outside, a link to a folder outside, a folder with a file in it,
// a FIFO), a size byte and a name up to a zero byte. The folder lists exactly those names; only a
// regular file reads, no more than asked and as written, and a FIFO blocks nothing; writing over
// a link, appending to it and emptying the folder replace or remove the link and never reach or
// change what it points to.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "broken.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;
using store::CartellaSenzaLink;

enum Tipo : std::uint8_t { kFile, kLinkAFile, kLinkACartella, kCartella, kFifo, kTipi };
constexpr std::size_t kLimite = 100;
constexpr std::size_t kVociMassime = 16;
constexpr std::string_view kSegreto = "fuori dalla cartella";

struct Fuori {
  test::TemporaryFolder cartella;
  fs::path file = cartella.path / "fuori" / "segreto";
  fs::path sotto = cartella.path / "fuori" / "sotto";
  Fuori() {
    fs::create_directories(sotto);
    std::ofstream(file) << kSegreto;
    std::ofstream(sotto / "x") << kSegreto;
  }
  bool intact() const {
    std::ifstream a(file), b(sotto / "x");
    const std::string da_a((std::istreambuf_iterator<char>(a)), {}), da_b((std::istreambuf_iterator<char>(b)), {});
    return da_a == kSegreto && da_b == kSegreto;
  }
};

std::string content(std::string_view nome, std::size_t size) {
  std::string out;
  while (out.size() < size) out += nome;
  out.resize(size);
  return out;
}

Bytes seed(std::initializer_list<std::tuple<Tipo, std::uint8_t, std::string_view>> voci) {
  Bytes out;
  for (const auto& [tipo, size, nome] : voci) {
    out.push_back(tipo);
    out.push_back(size);
    out.insert(out.end(), nome.begin(), nome.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  return {seed({{kFile, 1, "breve"}, {kFile, 9, "lunga"}, {kFile, 0, "vuota"}}),
          seed({{kLinkAFile, 0, "link"}, {kLinkACartella, 0, "link-cartella"}, {kFile, 3, "accanto"}}),
          seed({{kCartella, 2, "dentro"}, {kFifo, 0, "coda"}, {kFile, 2, ".nascosto"}}),
          seed({{kFile, 1, "."}, {kFile, 1, ".."}, {kFile, 1, "a/b"}, {kFile, 1, "a"}, {kFile, 1, "a"}})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fuori fuori;
  const fs::path giro = fuori.cartella.path / "giro";
  std::error_code e;
  fs::remove_all(giro, e);
  fs::create_directory(giro);

  std::map<std::string, std::pair<Tipo, std::size_t>> voci;
  for (std::size_t i = 0; i + 2 <= size && voci.size() < kVociMassime;) {
    const auto tipo = static_cast<Tipo>(data[i] % kTipi);
    const std::size_t lunghezza = std::size_t{data[i + 1]} * 37;
    i += 2;
    std::string nome;
    while (i < size && data[i] != 0) nome += static_cast<char>(data[i++]);
    ++i;
    if (!CartellaSenzaLink::is_entry_name(nome) || voci.contains(nome)) continue;
    const fs::path dove = giro / nome;
    switch (tipo) {
      case kFile:
        std::ofstream(dove, std::ios::binary) << content(nome, lunghezza);
        break;
      case kLinkAFile:
        fs::create_symlink(fuori.file, dove, e);
        break;
      case kLinkACartella:
        fs::create_directory_symlink(fuori.sotto, dove, e);
        break;
      case kCartella:
        fs::create_directory(dove, e);
        std::ofstream(dove / "x") << content(nome, lunghezza);
        break;
      default:
        if (::mkfifo(dove.c_str(), 0600) != 0) continue;
        break;
    }
    // A name the system refuses (too long, say) makes nothing.
    if (!fs::exists(fs::symlink_status(dove, e))) continue;
    voci[nome] = {tipo, lunghezza};
  }

  auto cartella = CartellaSenzaLink::open(giro);
  if (!cartella) fuzz::broken("a real folder does not open");
  const auto nomi = cartella->names();
  std::set<std::string> elencati(nomi.begin(), nomi.end());
  if (elencati.size() != nomi.size() || elencati.size() != voci.size()) fuzz::broken("the folder lists other names");
  for (const auto& [nome, voce] : voci) {
    if (!elencati.contains(nome)) fuzz::broken("an entry is not listed");
    const auto letto = cartella->read_file(nome, kLimite);
    if (voce.first == kFile) {
      if (letto != content(nome, std::min(voce.second, kLimite))) fuzz::broken("a file reads otherwise than written");
    } else if (letto) {
      fuzz::broken("what is no regular file read as one");
    }
    const auto stato = cartella->status_of(nome);
    const bool link = voce.first == kLinkAFile || voce.first == kLinkACartella;
    if (!stato || S_ISLNK(stato->st_mode) != link) fuzz::broken("a link's status is not its own");
    if (link) {
      // Written over and appended to, the link goes and a file takes its name. A name within a
      // few dozen bytes of the system's limit leaves no room for the atomic write's sibling.
      const auto errore =
          voce.first == kLinkAFile ? cartella->write_file_atomically(nome, "nuovo") : cartella->append(nome, "nuovo");
      if (errore && errore != std::errc::filename_too_long) fuzz::broken("a write at a link's name failed");
      if (!errore && cartella->read_file(nome, kLimite) != "nuovo") fuzz::broken("a write at a link's name is not read back");
    }
  }
  if (!fuori.intact()) fuzz::broken("what a link points to was changed");
  if (cartella->empty() || !cartella->names().empty()) fuzz::broken("the folder does not empty");
  if (!fuori.intact()) fuzz::broken("emptying the folder reached what a link pointed to");
  return 0;
}
