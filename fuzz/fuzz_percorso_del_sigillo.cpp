// What the start does with the path a seal note names: the note read back from the store, the
// check that the path still names the file as the choice did, and the opening and sealing of that
// file as its upload does, over a folder whose entries the input makes. The input is the path's
// text below the folder up to a zero byte (`..`, separators and all), then the entries: each a
// kind byte (a file, a link to a file outside, a link to a folder outside, a folder with a file in
// it, a FIFO, a link to the folder itself), a size byte and a name up to a zero byte. The start
// reads only a regular file inside the folder, reached without a link, and exactly that file;
// it never waits on a FIFO, and leaves every entry and everything outside as it was.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "allegati/sigillatura.hpp"
#include "broken.hpp"
#include "cartella_di_voci.hpp"
#include "qv/client/allegati.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/base/store.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::fuzz;
namespace fs = std::filesystem;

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
protocol::FileInSigillo noted(const std::string& percorso) {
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

Bytes seed(std::string_view nota, std::initializer_list<std::tuple<TipoDiVoce, std::uint8_t, std::string_view>> voci) {
  Bytes out(nota.begin(), nota.end());
  out.push_back(0);
  const Bytes entries = entries_seed(voci);
  out.insert(out.end(), entries.begin(), entries.end());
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
          seed("giro/giro/scelto", {{kLinkAllaCartella, 0, "giro"}, {kFile, 2, "scelto"}}),
          seed("dentro", {{kCartella, 1, "dentro"}}),
          seed("./scelto//", {{kFile, 1, "scelto"}}),
          seed("nessuno", {})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fuori fuori;
  const fs::path& giro = fuori.giro;
  const ByteView input(data, size);
  const auto fine = static_cast<std::size_t>(std::find(input.begin(), input.end(), std::uint8_t{0}) - input.begin());
  const std::string nota(as_text(input.first(fine)));
  const auto voci = make_entries(fuori, input.subspan(std::min(fine + 1, size)), kTipiDiVoce);

  const fs::path percorso = noted(giro.string() + "/" + nota).percorso;
  if (const auto digest = sealed(percorso)) {
    // Read to its end: the path names, inside the folder and without a link, a file made there.
    const auto sotto = percorso.lexically_relative(giro);
    const auto primo = sotto.begin() == sotto.end() ? std::string() : sotto.begin()->string();
    const auto voce = voci.find(primo);
    if (voce == voci.end()) fuzz::broken("the start read what is no entry of the folder");
    const bool di_file = voce->second.tipo == kFile && sotto == fs::path(primo);
    const bool di_cartella = voce->second.tipo == kCartella && sotto == fs::path(primo) / "x";
    if (!di_file && !di_cartella) fuzz::broken("the start read through a link or what is no regular file");
    if (*digest != crypto::sha256(as_bytes(content(primo, voce->second.size)))) fuzz::broken("the start read another file than the one named");
  }
  if (!fuori.intact()) fuzz::broken("the start changed what lies outside the folder");
  std::error_code e;
  for (const auto& [nome, voce] : voci) {
    if (!fs::exists(fs::symlink_status(giro / nome, e))) fuzz::broken("the start removed an entry of the folder");
  }
  fs::remove_all(giro, e);
  return 0;
}
