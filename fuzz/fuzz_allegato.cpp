// Opening an attachment: its reference comes from the peer inside a message, its bytes from
// the service. The first byte chooses which the rest is. A reference that reads opens bytes
// sealed under its own key, names and size, and whatever it opens is the sealed content's
// prefix of the reference's size; bytes from the service open under a sample reference or
// are refused.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/json.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Input : std::uint8_t { kReference, kCiphertext, kInputs };

const Bytes& content() {
  static const Bytes made = to_bytes("il contenuto di un allegato, qualche decina di byte");
  return made;
}

const SealedAttachment& sample() {
  static const SealedAttachment made = [] {
    SeededRandom rng(3);
    return seal_attachment(content(), "nota.txt", "text/plain", "allegato-1", std::nullopt, rng).value();
  }();
  return made;
}

void open_with(std::string_view text) {
  auto reference = fuzz::check_round_trip<AttachmentRef>(text);
  if (!reference) return;
  (void)reference->checked_id();
  auto key = from_hex_fixed<32>(reference->key);
  if (!key) {
    (void)open_attachment(*reference, sample().ciphertext);
    return;
  }
  Bytes padded(attachment_padded_size(content().size()), 0);
  std::ranges::copy(content(), padded.begin());
  const auto sealed =
      crypto::aead_seal(*key, Nonce12{}, attachment_aad(reference->id, reference->filename, reference->mime), padded);
  auto opened = open_attachment(*reference, sealed);
  if (opened && !std::ranges::equal(*opened, ByteView(padded).first(opened->size()))) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  auto voice = sample().reference;
  voice.voice = VoceGrezza{1000, {0, 128, 255}};
  voice.pezzo = 4096;
  voice.visioni = 1;
  return {
      seed_with(kReference, as_bytes(json::to_json(sample().reference))),
      seed_with(kReference, as_bytes(json::to_json(voice))),
      seed_with(kCiphertext, sample().ciphertext),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] % kInputs == kReference) {
    open_with(as_text(rest));
  } else if (auto opened = open_attachment(sample().reference, rest); opened && *opened != content()) {
    std::abort();
  }
  return 0;
}
