/*
 * Seals envelopes for one device and checks the sealed bytes from outside, by handing them with
 * the recipient's secret to the Python opener above the tests, which returns the plaintext and its
 * padded length. The fixture draws new secrets for each test and rebuilds the content that should
 * come out, so the comparison covers the exact JSON text. The tests then pin the padding at the
 * edges of its buckets, the fresh ephemeral key of each seal and the refusal of a recipient key
 * made of zeros.
 */
#include "invio/contenuto_sigillato.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "../prova_client.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"

namespace qv::client {
namespace {

// A second opener that shares no code with ours and runs on another cryptography library, so a
// fault common to our sealer and opener cannot pass: X25519, the labelled HMAC, the zero nonce,
// then the length-prefixed padding to its bucket. Prints the content and the padded size.
constexpr std::string_view kApriPy = R"PY(
import hashlib, hmac, json, sys
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import serialization

secret, ephemeral, ciphertext = (bytes.fromhex(a) for a in sys.argv[1:4])
me = X25519PrivateKey.from_private_bytes(secret)
mine = me.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
shared = me.exchange(X25519PublicKey.from_public_bytes(ephemeral))
assert shared != bytes(32)
key = hmac.new(shared, b"morvane/v1/sealed-sender" + b"\x00" + ephemeral + mine + b"\x01", hashlib.sha256).digest()
padded = ChaCha20Poly1305(key).decrypt(bytes(12), ciphertext, None)

def bucket(n):
    b = 512
    while b < n and b < 1048576:
        b += b // 2
    if b < n:
        b = -(-n // 262144) * 262144
    return b

n = int.from_bytes(padded[:4], "big")
text = padded[4:4 + n]
assert len(padded) == bucket(n + 4), (len(padded), n)
assert padded[4 + n:] == bytes(len(padded) - 4 - n)
content = json.loads(text)
assert list(content) == ["sender", "sender_device", "sender_identity", "inner"], list(content)
assert list(content["inner"]) == ["initial", "envelope"], list(content["inner"])
assert list(content["sender_identity"]) == ["verifying", "dh"]
print(text.decode())
print(len(padded))
)PY";

// The padded size counts the four length bytes, the text and the zero fill, but not the 16-byte
// authentication tag.
struct Aperto {
  std::string text;
  std::size_t padded = 0;
};

Aperto open_with_python(const SecretKey32& secret, const protocol::SealedEnvelope& sealed) {
  test::TemporaryFolder tmp;
  const auto script = tmp.path / "apri.py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python reads it.
  std::ofstream(script) << kApriPy;
  const std::string comando = "/usr/bin/python3 " + script.string() + " " + to_hex(secret.view()) + " " +
                              to_hex(sealed.ephemeral) + " " + to_hex(sealed.ciphertext) + " 2>&1";
  // With pclose as the deleter, the pipe is closed and the child waited for on each way out of the
  // function.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(comando.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  // The search starts before the final newline, to find the one between the text and the size. For
  // "{}\n512\n", 7 characters long, it starts at index 5 and finds index 2, giving "{}" and 512.
  // On empty output the subtraction wraps to a huge position, nothing is found and the check below
  // fails.
  const auto cut = out.rfind('\n', out.size() - 2);
  EXPECT_NE(cut, std::string::npos) << out;
  if (cut == std::string::npos) return {out, 0};
  return {out.substr(0, cut), std::stoul(out.substr(cut + 1))};
}

// Members are initialised in declaration order, so the three secrets must stay above the
// identities computed from them. Opening needs only suo_dh, which is why the recipient's other key
// can be a constant.
struct Sigillo : ::testing::Test {
  SecretKey32 seme = secret();
  SecretKey32 mio_dh = secret();
  SecretKey32 suo_dh = secret();
  protocol::IdentityPublic destinatario{Key32{1}, crypto::x25519_public(suo_dh)};
  MittenteSigillato mittente{protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()}, Uuid::random(),
                             {crypto::ed25519_public_from_seed(seme), crypto::x25519_public(mio_dh)}};

  static SecretKey32 secret() {
    SecretKey32 s;
    system_random().fill(s.mut());
    return s;
  }
  static protocol::Envelope envelope(std::size_t bytes) {
    protocol::Envelope e;
    e.version = 2;
    e.payload.ciphertext.assign(bytes, 0x42);
    return e;
  }
  // The initial part is empty because the tests pass std::nullopt when they seal; a test that
  // passes an opening would need it here too.
  protocol::SealedContent expected(const protocol::Envelope& e) const {
    return {mittente.address, mittente.device, mittente.identity,
            protocol::Interno{std::nullopt, e}};
  }
};

TEST_F(Sigillo, AnIndependentReaderOpensItWithTheDevicesSecretAlone) {
  const auto e = envelope(100);
  auto sealed = seal_content_for_device(mittente, e, std::nullopt, destinatario);
  ASSERT_TRUE(sealed);
  const auto aperto = open_with_python(suo_dh, *sealed);
  const auto atteso = protocol::sealed_content_to_json(expected(e));
  EXPECT_EQ(aperto.text, std::string(as_text(atteso)));
  EXPECT_NE(aperto.text.find(R"("initial":null)"), std::string::npos);
  // The ciphertext is longer than the padded plaintext by exactly the 16 bytes of the Poly1305
  // tag.
  EXPECT_EQ(aperto.padded + 16, sealed->ciphertext.size());
}

// The smallest sealed content is past the first buckets (512, 768): the edges of the next ones.
TEST_F(Sigillo, ThePaddingBucketGrowsByHalves) {
  // The four length bytes count towards the bucket: 1148 + 4 = 1152 just fits, while 1149 + 4 =
  // 1153 moves up to 1728. In the same way 1724 fills 1728 and 1725 needs 2592.
  for (const auto& [testo, secchio] : {std::pair{1148U, 1152U}, std::pair{1149U, 1728U}, std::pair{1724U, 1728U},
                                      std::pair{1725U, 2592U}}) {
    SCOPED_TRACE(testo);
    // A payload byte 1 is written in two characters, a byte 10 in three: enough to land on
    // every plaintext length.
    auto e = envelope(0);
    const auto size = [&] { return protocol::sealed_content_to_json(expected(e)).size(); };
    while (size() + 2 <= testo) e.payload.ciphertext.push_back(1);
    // The loop above stops at the target or one character short of it, so at most one byte has to
    // change from 1 to 10 here.
    for (auto& b : e.payload.ciphertext) {
      if (size() >= testo) break;
      b = 10;
    }
    ASSERT_EQ(size(), testo);
    auto sealed = seal_content_for_device(mittente, e, std::nullopt, destinatario);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(open_with_python(suo_dh, *sealed).padded, secchio);
  }
}

// The opener shows that the cipher runs with a nonce of zeros and a key derived from the ephemeral
// key. A repeated ephemeral for the same recipient would therefore repeat both key and nonce, so
// even the same envelope must give different bytes.
TEST_F(Sigillo, EverySealDrawsItsOwnEphemeralKey) {
  const auto e = envelope(10);
  auto a = seal_content_for_device(mittente, e, std::nullopt, destinatario);
  auto b = seal_content_for_device(mittente, e, std::nullopt, destinatario);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->ephemeral, b->ephemeral);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  auto opened = protocol::open_sealed_sender(suo_dh, *a);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, expected(e));
}

// X25519 with a public key of zeros gives a shared secret of zeros whatever the private key, so
// such a content could be opened by anyone; the seal has to fail instead.
TEST_F(Sigillo, AZeroIdentityKeyIsRefused) {
  const protocol::IdentityPublic zero{Key32{1}, Key32{}};
  EXPECT_FALSE(seal_content_for_device(mittente, envelope(1), std::nullopt, zero));
}

}  // namespace
}  // namespace qv::client
