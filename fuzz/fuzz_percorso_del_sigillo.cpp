// What the start does with the path a seal note names: the note read back from the store, the
// check that the path still names the file as the choice did, and the opening and sealing of that
// file as its upload does, over a folder whose entries the input makes. The input is the path's
// text below the folder up to a zero byte (`..`, separators and all), then the entries: each a
// kind byte (a file, a link to a file outside, a link to a folder outside, a folder with a file in
// it, a FIFO, a link to the folder itself), a size byte and a name up to a zero byte. The start
// reads only a regular file inside the folder, reached without a link, and exactly that file;
// it never waits on a FIFO, and leaves every entry and everything outside as it was.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "allegati/sigillatura.hpp"
#include "broken.hpp"
#include "qv/client/allegati.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/store/base/store.hpp"
#include "qv/test/temporary_folder.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

enum Tipo : std::uint8_t { kFile, kLinkAFile, kLinkACartella, kCartella, kFifo, kLinkAlGiro, kTipi };
constexpr std::size_t kVociMassime = 16;
// No name holds a zero byte, so no file of the folder holds this.
constexpr std::string_view kSegreto{"fuori\0dalla cartella", 20};

struct Fuori {
  test::TemporaryFolder cartella;
  fs::path file = cartella.path / "fuori" / "segreto";
  fs::path sotto = cartella.path / "fuori" / "sotto";
  Fuori() {
    fs::create_directories(sotto);
    std::ofstream(file, std::ios::binary) << kSegreto;
    std::ofstream(sotto / "x", std::ios::binary) << kSegreto;
  }
  bool intact() const {
    std::ifstream a(file, std::ios::binary), b(sotto / "x", std::ios::binary);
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

store::Store& memory_store() {
  static store::Store s = [] {
    Key32 k;
    k.fill(1);
    auto opened = store::store_open_in_memory(SecretKey32(k));
    if (!opened) fuzz::broken("the memory store does not open");
    return std::move(*opened);
  }();
  return s;
}

// The note as the start reads it back.
std::optional<protocol::FileInSigillo> noted(const std::string& percorso) {
  auto& s = memory_store();
  if (!store::file_in_sigillo_put(s, "a1", {"bea", percorso, "image/jpeg", false})) fuzz::broken("a note is not written");
  auto letti = store::files_in_sigillo(s);
  if (!letti || letti->size() != 1 || !store::file_in_sigillo_delete(s, "a1")) fuzz::broken("a note does not read back");
  return letti->front().second;
}

// The file the upload seals from the path, as the start's upload reads it; its digest when it
// was read to its end.
std::optional<Digest32> sealed(const fs::path& percorso) {
  if (!client::still_as_chosen(percorso)) return std::nullopt;
  const client::UploadSource source = percorso;
  const auto size = client::upload_source_len(source);
  if (!size) return std::nullopt;
  auto sorgente = client::SorgenteSigillata::apri(source, SecretKey32(Key32{}), "a1", "scelto", "image/jpeg", *size);
  if (!sorgente) return std::nullopt;
  for (;;) {
    auto pezzo = sorgente->prossimo();
    if (!pezzo) return std::nullopt;
    if (!*pezzo) return sorgente->digest();
  }
}

Bytes seed(std::string_view nota, std::initializer_list<std::tuple<Tipo, std::uint8_t, std::string_view>> voci) {
  Bytes out(nota.begin(), nota.end());
  out.push_back(0);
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
  return {seed("scelto.jpg", {{kFile, 3, "scelto.jpg"}, {kFile, 1, "altro"}}),
          seed("link", {{kLinkAFile, 0, "link"}, {kFile, 1, "link-no"}}),
          seed("coda", {{kFifo, 0, "coda"}}),
          seed("sotto/../scelto", {{kCartella, 1, "sotto"}, {kFile, 2, "scelto"}}),
          seed("../fuori/segreto", {{kFile, 1, "scelto"}}),
          seed("dentro/x", {{kCartella, 4, "dentro"}}),
          seed("verso-fuori/x", {{kLinkACartella, 0, "verso-fuori"}}),
          seed("giro/giro/scelto", {{kLinkAlGiro, 0, "giro"}, {kFile, 2, "scelto"}}),
          seed("dentro", {{kCartella, 1, "dentro"}}),
          seed("./scelto//", {{kFile, 1, "scelto"}}),
          seed("nessuno", {})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fuori fuori;
  const fs::path giro = fuori.cartella.path / "giro";
  std::error_code e;
  fs::remove_all(giro, e);
  fs::create_directory(giro);

  std::size_t i = 0;
  std::string nota;
  while (i < size && data[i] != 0) nota += static_cast<char>(data[i++]);
  ++i;
  std::map<std::string, std::pair<Tipo, std::string>> voci;
  while (i + 2 <= size && voci.size() < kVociMassime) {
    const auto tipo = static_cast<Tipo>(data[i] % kTipi);
    const std::size_t lunghezza = std::size_t{data[i + 1]} * 37;
    i += 2;
    std::string nome;
    while (i < size && data[i] != 0) nome += static_cast<char>(data[i++]);
    ++i;
    if (!store::CartellaSenzaLink::is_entry_name(nome) || voci.contains(nome)) continue;
    const fs::path dove = giro / nome;
    const std::string dentro = content(nome, lunghezza);
    switch (tipo) {
      case kFile: std::ofstream(dove, std::ios::binary) << dentro; break;
      case kLinkAFile: fs::create_symlink(fuori.file, dove, e); break;
      case kLinkACartella: fs::create_directory_symlink(fuori.sotto, dove, e); break;
      case kCartella:
        fs::create_directory(dove, e);
        std::ofstream(dove / "x", std::ios::binary) << dentro;
        break;
      case kLinkAlGiro: fs::create_directory_symlink(".", dove, e); break;
      default:
        if (::mkfifo(dove.c_str(), 0600) != 0) continue;
        break;
    }
    // A name the system refuses (too long, say) makes nothing.
    if (!fs::exists(fs::symlink_status(dove, e))) continue;
    voci[nome] = {tipo, dentro};
  }

  const auto nota_letta = noted(giro.string() + "/" + nota);
  if (!nota_letta) return 0;
  const fs::path percorso = nota_letta->percorso;
  if (const auto digest = sealed(percorso)) {
    // Read to its end: the path names, inside the folder and without a link, a file made there.
    const auto sotto = percorso.lexically_relative(giro);
    const auto primo = sotto.begin() == sotto.end() ? std::string() : sotto.begin()->string();
    const auto voce = voci.find(primo);
    if (voce == voci.end()) fuzz::broken("the start read what is no entry of the folder");
    const bool di_file = voce->second.first == kFile && sotto == fs::path(primo);
    const bool di_cartella = voce->second.first == kCartella && sotto == fs::path(primo) / "x";
    if (!di_file && !di_cartella) fuzz::broken("the start read through a link or what is no regular file");
    if (*digest != crypto::sha256(as_bytes(voce->second.second))) fuzz::broken("the start read another file than the one named");
  }
  if (!fuori.intact()) fuzz::broken("the start changed what lies outside the folder");
  for (const auto& [nome, voce] : voci) {
    if (!fs::exists(fs::symlink_status(giro / nome, e))) fuzz::broken("the start removed an entry of the folder");
  }
  fs::remove_all(giro, e);
  return 0;
}
