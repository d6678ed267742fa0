// The link-free folder helper over a folder whose entries the input makes: each entry is a kind
// byte (a file, a link to a file outside, a link to a folder outside, a folder with a file in it,
// a FIFO), a size byte and a name up to a zero byte. The folder lists exactly those names; only a
// regular file reads, no more than asked and as written, and a FIFO blocks nothing; writing over
// a link, appending to it and emptying the folder replace or remove the link and never reach or
// change what it points to.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "broken.hpp"
#include "cartella_di_voci.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::fuzz;
namespace fs = std::filesystem;
using store::CartellaSenzaLink;

constexpr std::size_t kLimite = 100;

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  return {entries_seed({{kFile, 1, "breve"}, {kFile, 9, "lunga"}, {kFile, 0, "vuota"}}),
          entries_seed({{kLinkAFile, 0, "link"}, {kLinkACartella, 0, "link-cartella"}, {kFile, 3, "accanto"}}),
          entries_seed({{kCartella, 2, "dentro"}, {kFifo, 0, "coda"}, {kFile, 2, ".nascosto"}}),
          entries_seed({{kFile, 1, "."}, {kFile, 1, ".."}, {kFile, 1, "a/b"}, {kFile, 1, "a"}, {kFile, 1, "a"}})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fuori fuori;
  const fs::path& giro = fuori.giro;
  // Every kind but a link to the folder itself.
  const auto voci = make_entries(fuori, ByteView(data, size), kLinkAllaCartella);

  auto cartella = CartellaSenzaLink::open(giro);
  if (!cartella) fuzz::broken("a real folder does not open");
  const auto nomi = cartella->names();
  std::set<std::string> elencati(nomi.begin(), nomi.end());
  if (elencati.size() != nomi.size() || elencati.size() != voci.size()) fuzz::broken("the folder lists other names");
  for (const auto& [nome, voce] : voci) {
    if (!elencati.contains(nome)) fuzz::broken("an entry is not listed");
    const auto letto = cartella->read_file(nome, kLimite);
    if (voce.tipo == kFile) {
      if (letto != content(nome, std::min(voce.size, kLimite))) fuzz::broken("a file reads otherwise than written");
    } else if (letto) {
      fuzz::broken("what is no regular file read as one");
    }
    const auto stato = cartella->status_of(nome);
    const bool link = voce.tipo == kLinkAFile || voce.tipo == kLinkACartella;
    if (!stato || S_ISLNK(stato->st_mode) != link) fuzz::broken("a link's status is not its own");
    if (link) {
      // Written over and appended to, the link goes and a file takes its name. A name within a
      // few dozen bytes of the system's limit leaves no room for the atomic write's sibling.
      const auto errore =
          voce.tipo == kLinkAFile ? cartella->write_file_atomically(nome, "nuovo") : cartella->append(nome, "nuovo");
      if (errore && errore != std::errc::filename_too_long) fuzz::broken("a write at a link's name failed");
      if (!errore && cartella->read_file(nome, kLimite) != "nuovo") fuzz::broken("a write at a link's name is not read back");
    }
  }
  if (!fuori.intact()) fuzz::broken("what a link points to was changed");
  if (cartella->empty() || !cartella->names().empty()) fuzz::broken("the folder does not empty");
  if (!fuori.intact()) fuzz::broken("emptying the folder reached what a link pointed to");
  return 0;
}
