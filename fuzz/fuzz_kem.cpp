// Public keys, ciphertexts and encapsulated keys arrive from peers: ML-KEM-768
// encapsulation and decapsulation and HPKE opening on arbitrary bytes.

#include <cstdlib>

#include "qv/crypto/hpke.hpp"
#include "qv/crypto/mlkem.hpp"

namespace {

namespace mlkem = qv::crypto::mlkem;
namespace hpke = qv::crypto::hpke;

const mlkem::KeyPair& kem_keys() {
  static const mlkem::KeyPair keys = [] {
    qv::SeededRandom rng(1);
    return mlkem::generate(rng);
  }();
  return keys;
}

const hpke::KeyPair& hpke_keys() {
  static const hpke::KeyPair keys = hpke::derive_key_pair(qv::as_bytes("fuzz")).value();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qv::ByteView input(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      qv::SeededRandom rng(2);
      auto sent = mlkem::encapsulate(input, rng);
      if (sent && input.size() != mlkem::kPublicKeySize) std::abort();
      break;
    }
    case 1: {
      // Any ciphertext of the right length decapsulates: a wrong one to the rejection key.
      auto k = mlkem::decapsulate(kem_keys().secret_key.view(), input);
      if (k.has_value() != (input.size() == mlkem::kCiphertextSize)) std::abort();
      break;
    }
    default: {
      auto enc = input.first(std::min<std::size_t>(32, input.size()));
      auto opened = hpke::open_base(hpke::AeadId::ChaCha20Poly1305, enc, hpke_keys().private_key, {}, {},
                                    input.subspan(enc.size()));
      if (opened) std::abort();
      break;
    }
  }
  return 0;
}
