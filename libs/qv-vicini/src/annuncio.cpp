/*
 * Seals an announcement for the shared folder and turns the folder's files back into the devices
 * heard there. A sealed announcement is a fresh 12-byte nonce followed by the encrypted JSON.
 * Hearing reads each candidate file within a size limit, tries the known keys on it in turn, then
 * checks the address, the device and the period that the opened text states. Nothing is kept
 * between calls.
 */
#include "qv/vicini/annuncio.hpp"

#include <algorithm>
#include <filesystem>

#include "qv/crypto/aead.hpp"

namespace qv::vicini {
namespace {

constexpr std::string_view kEtichetta = "morvane-vicini/1 annuncio";
// The announcement is small: anything longer is no announcement.
constexpr std::size_t kPiuLungo = 1'024;

}  // namespace

std::optional<Bytes> read_announcement_file(const store::CartellaSenzaLink& cartella, std::string_view nome) {
  // One byte past the limit tells a file that is too long without reading it whole.
  auto letto = cartella.read_file(nome, kPiuLungo + 1);
  if (!letto || letto->size() > kPiuLungo) return std::nullopt;
  return Bytes(letto->begin(), letto->end());
}

std::vector<Sentito> hear_folder(const store::CartellaSenzaLink& cartella, std::string_view proprio,
                                 const client::ChiaviDegliAnnunci& chiavi, std::uint64_t periodo) {
  // Our own key is tried after the contacts', so the account's other devices are heard too.
  std::vector<std::pair<protocol::IdentityAddress, Key32>> prove = chiavi.dei_contatti;
  prove.emplace_back(chiavi.indirizzo, chiavi.mia);
  std::vector<Sentito> sentiti;
  for (const auto& voce : cartella.names()) {
    if (std::filesystem::path(voce).extension() != kSuffissoDellAnnuncio || voce == proprio) continue;
    const auto letto = read_announcement_file(cartella, voce);
    if (!letto) continue;
    for (const auto& [chi, chiave] : prove) {
      auto annuncio = open_announcement(*letto, chiave);
      if (!annuncio) continue;
      auto indirizzo = protocol::parse_address(annuncio->indirizzo);
      // An announcement opens only for the account whose key sealed it.
      if (!indirizzo || *indirizzo != chi || (*indirizzo == chiavi.indirizzo && annuncio->dispositivo == chiavi.dispositivo)) break;
      // The values are unsigned, so the smaller is taken from the larger. In period 100 an
      // announcement of 99 or 101 is at distance 1 and kept, while one of 98 is at distance 2 and
      // dropped.
      const std::uint64_t distanza = annuncio->periodo > periodo ? annuncio->periodo - periodo : periodo - annuncio->periodo;
      if (distanza <= 1) sentiti.push_back({*indirizzo, std::move(*annuncio)});
      break;
    }
  }
  return sentiti;
}

Bytes seal_announcement(const Annuncio& annuncio, const Key32& chiave, RandomSource& random) {
  Nonce12 nonce{};
  random.fill(nonce);
  const std::string text = protocol::json::to_json(annuncio);
  Bytes out(nonce.begin(), nonce.end());
  const Bytes sealed = crypto::aead_seal(chiave, nonce, as_bytes(kEtichetta), as_bytes(text));
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

std::optional<Annuncio> open_announcement(ByteView sigillato, const Key32& chiave) {
  // Anything shorter has no room for the nonce and the tag, and `subspan(12)` below needs at least
  // 12 bytes.
  if (sigillato.size() < 12 + crypto::kAeadTagSize || sigillato.size() > kPiuLungo) return std::nullopt;
  Nonce12 nonce{};
  std::copy_n(sigillato.begin(), 12, nonce.begin());
  auto opened = crypto::aead_open(chiave, nonce, as_bytes(kEtichetta), sigillato.subspan(12));
  if (!opened) return std::nullopt;
  auto read = protocol::json::from_json<Annuncio>(as_text(*opened));
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace qv::vicini
