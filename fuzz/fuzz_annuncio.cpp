// The announcements that any device beside this one may leave: the first byte chooses whether
// the rest is an announcement's text, which the harness seals under the account's proximity key
// as a contact's device would, or the bytes as found, opened under that key. What opens reads
// as an announcement whose address is read as the carrier reads it, and sealed again it opens to
// the same announcement.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "broken.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/vicini/annuncio.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;

const Key32 kChiave{7, 7, 7};

// What seal_announcement writes, for a text of the input's choice: the nonce, then the text
// sealed under the key with the announcements' label.
Bytes sealed_text(ByteView text) {
  const Nonce12 nonce{1, 2, 3};
  Bytes out(nonce.begin(), nonce.end());
  const Bytes sealed = crypto::aead_seal(kChiave, nonce, as_bytes("morvane-vicini/1 annuncio"), text);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const vicini::Annuncio annuncio{
      protocol::address_to_text(protocol::IdentityAddress{protocol::RealmId::public_realm(),
                                                          Uuid::parse("0b7e1c2a-4f3d-4e5a-9b8c-1d2e3f4a5b6c").value()}),
      Uuid::parse("5f0e2d3c-1b4a-4c6d-8e7f-9a0b1c2d3e4f").value(), 47000, 9'443'555};
  SeededRandom random(3);
  return {seed_with(0, as_bytes(protocol::json::to_json(annuncio))),
          seed_with(1, vicini::seal_announcement(annuncio, kChiave, random))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const Bytes found = data[0] % 2 == 0 ? sealed_text(rest) : Bytes(rest.begin(), rest.end());
  const auto annuncio = vicini::open_announcement(found, kChiave);
  if (!annuncio) return 0;
  (void)protocol::parse_address(annuncio->indirizzo);
  SeededRandom random(size);
  const auto again = vicini::open_announcement(vicini::seal_announcement(*annuncio, kChiave, random), kChiave);
  if (!again || *again != *annuncio) fuzz::broken("an announcement sealed again opens otherwise");
  return 0;
}
