// Receiving with HPKE, with both AEADs, and MLS's decryption with a label: what arrives is the
// sender's encapsulated key and ciphertext. The first byte chooses the suite and whether the
// rest arrives as it is, or is a plaintext sealed here first, which must then open to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "qv/crypto/hpke.hpp"
#include "qv/crypto/random.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/tls.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace hpke = qv::crypto::hpke;

enum Input : std::uint8_t {
  kAesGcmReceived,
  kChaChaReceived,
  kAesGcmSealed,
  kChaChaSealed,
  kLabelReceived,
  kLabelSealed,
  kInputs
};

constexpr std::string_view kLabel = "Welcome";
constexpr std::size_t kEncBytes = 32;

const hpke::KeyPair& keys() {
  static const hpke::KeyPair made = hpke::derive_key_pair(as_bytes("destinatario")).value();
  return made;
}

hpke::AeadId aead_of(Input input) {
  return input == kAesGcmReceived || input == kAesGcmSealed ? hpke::AeadId::Aes128Gcm : hpke::AeadId::ChaCha20Poly1305;
}

// The info and additional data are the first bytes of the input, up to its first byte's count.
struct Split {
  ByteView info;
  ByteView rest;
};
Split split(ByteView input) {
  if (input.empty()) return {};
  const auto n = std::min<std::size_t>(input[0], input.size() - 1);
  return {input.subspan(1, n), input.subspan(1 + n)};
}

void receive(hpke::AeadId aead, ByteView input) {
  const auto enc = input.first(std::min(kEncBytes, input.size()));
  auto [info, ciphertext] = split(input.subspan(enc.size()));
  auto context = hpke::setup_base_receiver(aead, enc, keys().private_key, info);
  if (!context) return;
  // A failed open leaves the sequence where it was, so the same ciphertext opens or fails again alike.
  auto first = context->open(info, ciphertext);
  auto second = context->open(info, ciphertext);
  if (!first && second) std::abort();
}

void round_trip(hpke::AeadId aead, ByteView input) {
  auto [info, plaintext] = split(input);
  SeededRandom rng(1);
  auto sealed = hpke::seal_base(aead, keys().public_key, info, info, plaintext, rng);
  if (!sealed) std::abort();
  auto opened = hpke::open_base(aead, sealed->enc, keys().private_key, info, info, sealed->ciphertext);
  if (!opened || !std::ranges::equal(*opened, plaintext)) std::abort();
}

void receive_with_label(ByteView input) {
  auto [context, rest] = split(input);
  auto ciphertext = mls::tls::decode<mls::HpkeCiphertext>(rest);
  if (!ciphertext) return;
  (void)mls::decrypt_with_label(keys().private_key, as_bytes(kLabel), context, *ciphertext);
}

void round_trip_with_label(ByteView input) {
  auto [context, plaintext] = split(input);
  SeededRandom rng(2);
  auto sealed = mls::encrypt_with_label(keys().public_key, as_bytes(kLabel), context, plaintext, rng);
  if (!sealed) return;
  auto opened = mls::decrypt_with_label(keys().private_key, as_bytes(kLabel), context, *sealed);
  if (!opened || !std::ranges::equal(*opened, plaintext)) std::abort();
}

Bytes with_info(ByteView info, ByteView rest) {
  Bytes out{static_cast<std::uint8_t>(info.size())};
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto info = as_bytes("contesto");
  const auto plaintext = as_bytes("un segreto di gruppo di trentadue");
  SeededRandom rng(3);
  std::vector<Bytes> out;
  for (auto input : {kAesGcmReceived, kChaChaReceived}) {
    auto sealed = hpke::seal_base(aead_of(input), keys().public_key, info, info, plaintext, rng).value();
    Bytes received = sealed.enc;
    auto rest = with_info(info, sealed.ciphertext);
    received.insert(received.end(), rest.begin(), rest.end());
    out.push_back(seed_with(input, received));
    out.push_back(seed_with(input == kAesGcmReceived ? kAesGcmSealed : kChaChaSealed, with_info(info, plaintext)));
  }
  auto labelled = mls::encrypt_with_label(keys().public_key, as_bytes(kLabel), info, plaintext, rng).value();
  out.push_back(seed_with(kLabelReceived, with_info(info, mls::tls::encode(labelled).value())));
  out.push_back(seed_with(kLabelSealed, with_info(info, plaintext)));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  const auto input = static_cast<Input>(data[0] % kInputs);
  switch (input) {
    case kAesGcmReceived:
    case kChaChaReceived: receive(aead_of(input), rest); break;
    case kAesGcmSealed:
    case kChaChaSealed: round_trip(aead_of(input), rest); break;
    case kLabelReceived: receive_with_label(rest); break;
    default: round_trip_with_label(rest); break;
  }
  return 0;
}
