// The carrier's read of the shared folder of announcements, over entries the input makes. Each
// entry is a kind byte, a name byte and a text up to a zero byte: a file holding the text as
// found, or sealed under our proximity key or a contact's as their devices seal it, a link to a
// file outside sealed so, a FIFO, or a file sealed so and grown past an announcement's size; the
// name byte picks an announcement's name, another name, or this device's own file. The carrier
// hears exactly the sound announcements: regular files of an announcement's name but its own,
// within an announcement's size, sealed under the key of the account they name, of this period or
// one beside it, and not of this device; it follows no link and waits on no FIFO.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "broken.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/vicini/annuncio.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace fs = std::filesystem;

enum TipoDiAnnuncio : std::uint8_t { kComeTrovato, kNostro, kDelContatto, kLinkANostro, kFifo, kNostroCresciuto, kTipi };
enum NomeDiAnnuncio : std::uint8_t { kDiAnnuncio, kAltro, kProprio, kNomi };
constexpr std::size_t kVociMassime = 12;
constexpr std::uint64_t kPeriodo = 9'443'555;
constexpr std::string_view kProprioNome = "proprio.annuncio";

protocol::IdentityAddress account(std::uint8_t n) {
  std::array<std::uint8_t, 16> b{};
  b.fill(n);
  return {protocol::RealmId::public_realm(), Uuid{b}};
}

const client::ChiaviDegliAnnunci& chiavi() {
  static const client::ChiaviDegliAnnunci k{account(1), Uuid{{1, 2, 3}}, Key32{7, 7, 7},
                                            {{account(2), Key32{9, 9, 9}}}};
  return k;
}

// A seal with a nonce of the input's length, so that a run is the same every time.
Bytes sealed(std::string_view testo, const Key32& chiave) {
  Nonce12 nonce{};
  nonce[0] = static_cast<std::uint8_t>(testo.size());
  Bytes out(nonce.begin(), nonce.end());
  const Bytes s = crypto::aead_seal(chiave, nonce, as_bytes("morvane-vicini/1 annuncio"), as_bytes(testo));
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

void write_bytes(const fs::path& file, ByteView bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Voce {
  TipoDiAnnuncio tipo;
  std::string nome;
  std::string testo;
};

std::vector<Voce> entries_of(ByteView data) {
  std::vector<Voce> voci;
  for (std::size_t i = 0; i + 2 <= data.size() && voci.size() < kVociMassime;) {
    Voce v{static_cast<TipoDiAnnuncio>(data[i] % kTipi), {}, {}};
    const auto nome = static_cast<NomeDiAnnuncio>(data[i + 1] % kNomi);
    i += 2;
    while (i < data.size() && data[i] != 0) v.testo += static_cast<char>(data[i++]);
    ++i;
    v.nome = nome == kProprio ? std::string(kProprioNome)
                              : std::to_string(voci.size()) + (nome == kDiAnnuncio ? ".annuncio" : ".annuncio.nuovo");
    if (std::ranges::any_of(voci, [&](const Voce& o) { return o.nome == v.nome; })) continue;
    voci.push_back(std::move(v));
  }
  return voci;
}

// The account whose key seals the entry, when the entry is a sound regular file of its kind.
std::optional<protocol::IdentityAddress> sealer_of(const Voce& v) {
  if (v.tipo == kNostro) return chiavi().indirizzo;
  if (v.tipo == kDelContatto) return chiavi().dei_contatti[0].first;
  return std::nullopt;
}

std::string said(const protocol::IdentityAddress& chi, const vicini::Annuncio& a) {
  return protocol::address_to_text(chi) + " " + protocol::json::to_json(a);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto testo = [](const protocol::IdentityAddress& chi, std::uint8_t dispositivo, std::uint64_t periodo) {
    return protocol::json::to_json(vicini::Annuncio{protocol::address_to_text(chi),
                                                    Uuid{{dispositivo}}, 47000, periodo});
  };
  const auto seed = [](std::initializer_list<std::tuple<TipoDiAnnuncio, NomeDiAnnuncio, std::string>> voci) {
    Bytes out;
    for (const auto& [tipo, nome, t] : voci) {
      out.push_back(tipo);
      out.push_back(nome);
      out.insert(out.end(), t.begin(), t.end());
      out.push_back(0);
    }
    return out;
  };
  return {seed({{kNostro, kDiAnnuncio, testo(chiavi().indirizzo, 5, kPeriodo)},
                {kDelContatto, kDiAnnuncio, testo(account(2), 6, kPeriodo + 1)},
                {kDelContatto, kDiAnnuncio, testo(chiavi().indirizzo, 7, kPeriodo)}}),
          seed({{kLinkANostro, kDiAnnuncio, testo(chiavi().indirizzo, 5, kPeriodo)},
                {kFifo, kDiAnnuncio, ""},
                {kNostroCresciuto, kDiAnnuncio, testo(chiavi().indirizzo, 6, kPeriodo)},
                {kNostro, kProprio, testo(chiavi().indirizzo, 7, kPeriodo)},
                {kNostro, kAltro, testo(chiavi().indirizzo, 8, kPeriodo)}}),
          seed({{kNostro, kDiAnnuncio, testo(chiavi().indirizzo, 1, kPeriodo)},
                {kNostro, kDiAnnuncio, testo(chiavi().indirizzo, 9, kPeriodo - 2)},
                {kComeTrovato, kDiAnnuncio, testo(account(2), 6, kPeriodo)}})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TemporaryFolder base;
  const fs::path cartella = base.path / "vicini";
  const fs::path fuori = base.path / "fuori";
  std::error_code e;
  fs::remove_all(cartella, e);
  fs::remove_all(fuori, e);
  fs::create_directory(cartella);
  fs::create_directory(fuori);

  const auto voci = entries_of(ByteView(data, size));
  std::vector<std::string> attesi;
  for (const auto& v : voci) {
    const fs::path dove = cartella / v.nome;
    switch (v.tipo) {
      case kComeTrovato: write_bytes(dove, as_bytes(v.testo)); break;
      case kNostro: write_bytes(dove, sealed(v.testo, chiavi().mia)); break;
      case kDelContatto: write_bytes(dove, sealed(v.testo, chiavi().dei_contatti[0].second)); break;
      case kLinkANostro:
        write_bytes(fuori / v.nome, sealed(v.testo, chiavi().mia));
        fs::create_symlink(fuori / v.nome, dove);
        break;
      case kFifo: ::mkfifo(dove.c_str(), 0600); break;
      default: {
        Bytes grande = sealed(v.testo, chiavi().mia);
        grande.resize(std::max<std::size_t>(grande.size(), 1'024) + 1);
        write_bytes(dove, grande);
      }
    }
    const auto chi = sealer_of(v);
    const auto annuncio = protocol::json::from_json<vicini::Annuncio>(v.testo);
    if (!chi || !annuncio || v.nome == kProprioNome || !v.nome.ends_with(".annuncio")) continue;
    const bool questo = *chi == chiavi().indirizzo && annuncio->dispositivo == chiavi().dispositivo;
    const std::uint64_t distanza = std::max(annuncio->periodo, kPeriodo) - std::min(annuncio->periodo, kPeriodo);
    if (protocol::parse_address(annuncio->indirizzo) == *chi && !questo && distanza <= 1 &&
        sealed(v.testo, chiavi().mia).size() <= 1'024)
      attesi.push_back(said(*chi, *annuncio));
  }

  auto tenuta = store::CartellaSenzaLink::open(cartella);
  if (!tenuta) fuzz::broken("the shared folder does not open");
  std::vector<std::string> sentiti;
  for (const auto& s : vicini::hear_folder(*tenuta, kProprioNome, chiavi(), kPeriodo)) sentiti.push_back(said(s.indirizzo, s.annuncio));
  std::ranges::sort(attesi);
  std::ranges::sort(sentiti);
  if (sentiti != attesi) fuzz::broken("the carrier heard other devices than the sound announcements name");
  return 0;
}
