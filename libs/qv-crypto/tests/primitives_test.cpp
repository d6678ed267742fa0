#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/artefatto.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/oprf.hpp"
#include "qv/crypto/poly1305.hpp"
#include "qv/crypto/random.hpp"

namespace qv::crypto {
namespace {

Bytes b(std::string_view text) { return to_bytes(text); }

TEST(MultiPartHash, FeedsLengthThenBytesOnly) {
  // One part "abc" feeds 00 00 00 00 00 00 00 03 61 62 63.
  Bytes fed = {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
  EXPECT_EQ(sha256_of_parts({b("abc")}), sha256(fed));
  EXPECT_EQ(sha512_of_parts({b("abc")}), sha512(fed));
  EXPECT_EQ(sha256_of_parts({}), sha256({}));
  EXPECT_EQ(sha512_of_parts({}), sha512({}));
  EXPECT_EQ(sha256_of_parts({ByteView{}}), sha256(Bytes(8, 0)));
  EXPECT_EQ(sha512_of_parts({ByteView{}}), sha512(Bytes(8, 0)));
}

TEST(MultiPartHash, SplitMatters) {
  EXPECT_NE(sha256_of_parts({b("ab"), b("c")}), sha256_of_parts({b("a"), b("bc")}));
  EXPECT_NE(sha512_of_parts({b("ab"), b("c")}), sha512_of_parts({b("a"), b("bc")}));
  // Neither a count nor a terminator: an empty part is not the same as no part.
  EXPECT_NE(sha256_of_parts({b("a")}), sha256_of_parts({b("a"), ByteView{}}));
  Bytes x = b("x"), yz = b("yz");
  std::vector<ByteView> parts{x, yz};
  EXPECT_EQ(sha256_of_parts(parts), sha256_of_parts({b("x"), b("yz")}));
}

// RFC 7748's Diffie-Hellman example: both public keys, and the secret they share.
// The chain's padding moves with the key's length: across one block, across a block's edge and
// over several blocks, it must be the loop of calls it stands for.
TEST(MultiPartHash, ChainIsTheLoopOfCalls) {
  const Digest32 start = sha256(b("start"));
  for (const std::size_t key_size : {0, 1, 16, 55, 64, 71, 72, 119, 200}) {
    const Bytes key(key_size, static_cast<std::uint8_t>(key_size + 1));
    for (const int rounds : {0, 1, 3}) {
      Digest32 looped = start;
      for (int i = 0; i < rounds; ++i) looped = sha256_of_parts({looped, key});
      EXPECT_EQ(sha256_chain(start, key, rounds), looped) << key_size << " bytes, " << rounds << " rounds";
    }
  }
}

TEST(X25519, PublicKeysAndSharedSecretOfTheExample) {
  struct Side {
    const char* secret;
    const char* public_key;
  };
  const Side sides[] = {
      {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
      {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
  };
  auto key_of = [](const char* text) { return *from_hex_fixed<32>(text); };
  for (const auto& side : sides) EXPECT_EQ(to_hex(x25519_public(SecretKey32(key_of(side.secret)))), side.public_key);
  auto shared = x25519(SecretKey32(key_of(sides[0].secret)), key_of(sides[1].public_key));
  ASSERT_TRUE(shared);
  EXPECT_EQ(to_hex(shared->view()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

// libsodium's ladder with the base point u = 9: the reference for the public keys we make on
// edwards25519 and map back.
Key32 ladder(const SecretKey32& secret) {
  const Key32 base{9};
  Key32 out;
  EXPECT_EQ(crypto_scalarmult_curve25519(out.data(), secret.data(), base.data()), 0);
  return out;
}

// The public key is made on edwards25519 and mapped back, the ladder its reference. The fixed secrets are those whose clamped scalar is the smallest and the
// largest and those that clamping changes most; the random ones spread the u values over the field.
TEST(X25519, PublicKeyIsTheLaddersMultipleOfTheBasePoint) {
  std::vector<SecretKey32> secrets;
  for (const std::uint8_t fill : std::array<std::uint8_t, 6>{0x00, 0xff, 0x07, 0x80, 0x40, 0x3f}) {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(fill);
    secrets.emplace_back(bytes);
  }
  for (int i = 0; i < 2000; ++i) {
    SecretKey32 secret;
    system_random().fill(secret.mut());
    secrets.push_back(std::move(secret));
  }
  for (const auto& secret : secrets) {
    SCOPED_TRACE(to_hex(secret.view()));
    EXPECT_EQ(to_hex(x25519_public(secret)), to_hex(ladder(secret)));
  }
}

// Keys made together share one inversion: each is still the ladder's, whatever the batch's size,
// the first and last places included, and whatever the order its secrets are set in.
TEST(X25519, KeysMadeTogetherAreEachTheLadders) {
  std::vector<SecretKey32> secrets;
  for (const char* example : {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                              "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"}) {
    secrets.emplace_back(*from_hex_fixed<32>(example));
  }
  while (secrets.size() < 65) {
    SecretKey32 secret;
    system_random().fill(secret.mut());
    secrets.push_back(std::move(secret));
  }
  for (const std::size_t size : {0, 1, 2, 3, 65}) {
    X25519PublicBatch batch(size);
    for (std::size_t i = size; i-- > 0;) batch.set(i, secrets[i]);
    const auto keys = batch.finish();
    ASSERT_EQ(keys.size(), size);
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(to_hex(keys[i]), to_hex(ladder(secrets[i]))) << size << " " << i;
  }
}

// FIPS 180-2's examples, one of them fed in uneven pieces through copies and moves.
TEST(Sha256, KnownAnswersWholeAndInPieces) {
  EXPECT_EQ(to_hex(sha256(b("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const Bytes million(1000000, 'a');
  const std::string million_digest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(to_hex(sha256(million)), million_digest);

  Sha256 hash;
  std::size_t at = 0;
  for (std::size_t piece : {0, 1, 63, 64, 65, 4096, 300000}) {
    hash.update(ByteView(million).subspan(at, piece));
    at += piece;
  }
  const Sha256 copy = hash;
  Sha256 moved = std::move(hash);
  moved.update(ByteView(million).subspan(at));
  EXPECT_EQ(to_hex(moved.finish()), million_digest);
  // Finishing leaves the state as it was; the copy goes on from where it was taken.
  EXPECT_EQ(to_hex(moved.finish()), million_digest);
  Sha256 rest = copy;
  rest.update(ByteView(million).subspan(at));
  EXPECT_EQ(to_hex(rest.finish()), million_digest);
}

// Our HMAC over OpenSSL's SHA-256 against libsodium's keyed state, reused: the same MACs for
// keys on both sides of the block (hashed first when longer) and messages on both sides of
// SHA-256's padding and block boundaries.
TEST(HmacSha256, EveryPathGivesTheSameMac) {
  for (const std::size_t key_size : {0, 40, 64, 65, 200}) {
    const Bytes key(key_size, 0x0b);
    const HmacSha256 keyed(key);
    for (const std::size_t size : {0, 1, 55, 56, 64, 119, 511, 512, 513, 70000}) {
      SCOPED_TRACE(testing::Message() << "key " << key_size << ", message " << size);
      const Bytes data(size, 0x5c);
      const auto expected = hmac_sha256(key, data);
      EXPECT_EQ(keyed.mac({data}), expected);
      EXPECT_EQ(keyed.mac({data}), expected);
      const auto half = ByteView(data).first(size / 2);
      EXPECT_EQ(hmac_sha256_concat(key, {half, ByteView(data).subspan(size / 2)}), expected);
      EXPECT_EQ(HmacSha256(key).mac({half, ByteView(data).subspan(size / 2)}), expected);
    }
  }
  // RFC 4231, case 2: a key shorter than the block and a short message.
  EXPECT_EQ(to_hex(HmacSha256(b("Jefe")).mac({b("what do ya want "), b("for nothing?")})),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// Sums joined at any block boundary give the sum of the whole, whatever the sizes and keys,
// the keys whose r or s is all ones included; and the whole is libsodium's tag where the two
// agree on the input, in whole blocks.
TEST(Poly1305, JoinedSumsAreTheWholesSum) {
  SeededRandom rng(1305);
  for (int round = 0; round < 40; ++round) {
    auto key = rng.array<32>();
    if (round % 4 == 1) std::fill(key.begin(), key.begin() + 16, 0xff);
    if (round % 4 == 2) std::fill(key.begin() + 16, key.end(), 0xff);
    const Poly1305 mac(key);
    const auto size = static_cast<std::size_t>(rng.array<1>()[0]) * 16 + (round % 2 == 0 ? 0 : round % 17);
    auto message = rng.bytes(size);
    if (round % 4 == 3) std::fill(message.begin(), message.end(), 0xff);
    const auto whole = mac.tag(mac.sum(message));
    if (size % 16 == 0) {
      std::array<std::uint8_t, 16> expected{};
      crypto_onetimeauth_poly1305(expected.data(), message.data(), message.size(), key.data());
      EXPECT_EQ(whole, expected) << "size " << size;
    }
    for (std::size_t cut = 0; cut <= size; cut += 16 * (1 + round % 5)) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", cut " << cut);
      const auto later = ByteView(message).subspan(cut);
      const auto earlier = mac.sum(ByteView(message).first(cut));
      const auto joined = mac.join(earlier, mac.sum(later), Poly1305::blocks_of(later.size()));
      EXPECT_EQ(mac.tag(joined), whole);
    }
  }
}

struct AeadFixture : ::testing::Test {
  Key32 key{1, 2, 3};
  Nonce12 nonce{9};
  Bytes aad = b("dati associati");
};

TEST_F(AeadFixture, EmptyPlaintextIsTheTagAlone) {
  auto sealed = aead_seal(key, nonce, aad, {});
  ASSERT_EQ(sealed.size(), kAeadTagSize);
  auto opened = aead_open(key, nonce, aad, sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST_F(AeadFixture, OpenRefusesEveryAlteration) {
  Bytes plaintext = b("testo in chiaro");
  auto sealed = aead_seal(key, nonce, aad, plaintext);
  ASSERT_EQ(sealed.size(), plaintext.size() + kAeadTagSize);
  EXPECT_EQ(*aead_open(key, nonce, aad, sealed), plaintext);

  Key32 other_key = key;
  other_key[0] ^= 1;
  Nonce12 other_nonce = nonce;
  other_nonce[11] ^= 1;
  Bytes flipped = sealed;
  flipped[3] ^= 0x10;
  Bytes tag_flipped = sealed;
  tag_flipped.back() ^= 1;
  struct Case {
    const char* name;
    Key32 key;
    Nonce12 nonce;
    Bytes aad;
    Bytes sealed;
  };
  const Case cases[] = {
      {"15 bytes", key, nonce, aad, Bytes(15)},
      {"ciphertext bit", key, nonce, aad, flipped},
      {"tag bit", key, nonce, aad, tag_flipped},
      {"other associated data", key, nonce, b("altro"), sealed},
      {"other key", other_key, nonce, aad, sealed},
      {"other nonce", key, other_nonce, aad, sealed},
  };
  for (const auto& c : cases) {
    auto opened = aead_open(c.key, c.nonce, c.aad, c.sealed);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text(), "decifratura fallita") << c.name;
  }
}

// The seal and the opening in pieces are built from the cipher's parts: they must agree with
// the combined calls at every padding boundary of the data and the message.
TEST_F(AeadFixture, StepsAndPiecesAgreeWithTheCombinedCalls) {
  for (std::size_t aad_size : {0, 1, 15, 16, 17}) {
    for (std::size_t size : {0, 1, 15, 16, 63, 64, 65, 191, 192, 1000}) {
      SCOPED_TRACE(testing::Message() << "aad " << aad_size << ", plaintext " << size);
      const Bytes extra(aad_size, 0xa5);
      Bytes plaintext(size);
      for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7 + 1);
      const auto sealed = aead_seal(key, nonce, extra, plaintext);

      // Pieces sealed last first.
      for (std::size_t pieces : {1, 2, 3, 7}) {
        AeadSealInPieces sealing(key, nonce, size, pieces);
        auto stepped = sealing.room();
        for (std::size_t i = sealing.pieces(); i-- > 0;) sealing.seal(i, plaintext, stepped);
        sealing.write_tag(extra, stepped);
        EXPECT_EQ(stepped, sealed) << pieces << " pieces";
      }

      for (std::size_t piece_size : {64, 128}) {
        Bytes seen;
        Bytes out(size);
        auto opened = aead_open_in_pieces(key, nonce, extra, sealed, out, piece_size, [&](ByteView piece) {
          EXPECT_LE(piece.size(), piece_size);
          seen.insert(seen.end(), piece.begin(), piece.end());
        });
        ASSERT_TRUE(opened);
        EXPECT_EQ(out, plaintext);
        EXPECT_EQ(seen, plaintext);
      }
    }
  }
}

TEST_F(AeadFixture, OpeningInPiecesRefusesEveryAlteration) {
  const Bytes plaintext(300, 0x42);
  const auto sealed = aead_seal(key, nonce, aad, plaintext);
  Bytes flipped = sealed;
  flipped[200] ^= 1;
  Bytes tag_flipped = sealed;
  tag_flipped.back() ^= 1;
  struct Case {
    const char* name;
    Bytes aad;
    Bytes sealed;
  };
  const Case cases[] = {
      {"15 bytes", aad, Bytes(15)},
      {"ciphertext bit", aad, flipped},
      {"tag bit", aad, tag_flipped},
      {"other associated data", b("altro"), sealed},
  };
  for (const auto& c : cases) {
    Bytes out(c.sealed.size() < kAeadTagSize ? 0 : c.sealed.size() - kAeadTagSize);
    auto opened = aead_open_in_pieces(key, nonce, c.aad, c.sealed, out, 64, [](ByteView) {});
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text(), "decifratura fallita") << c.name;
  }
}

TEST(CryptoError, TextsAndDebugForms) {
  EXPECT_EQ(CryptoError::invalid_length(32, 31).text(), "lunghezza non valida: attesi 32 byte, ricevuti 31");
  EXPECT_EQ(CryptoError::invalid_length(32, 31).debug(), "InvalidLength { expected: 32, actual: 31 }");
  EXPECT_EQ(CryptoError::invalid_signature().text(), "firma non valida");
  EXPECT_EQ(CryptoError::invalid_key_material().text(), "materiale di chiave non valido");
  EXPECT_EQ(CryptoError::kem_failure().text(), "operazione KEM fallita");
  EXPECT_EQ(CryptoError::kem_failure().debug(), "KemFailure");
}

TEST(OprfFinalize, HashesLabelInputAndIndexedElements) {
  Key32 first{};
  first.fill(0xaa);
  Key32 second{};
  second.fill(0xbb);
  Bytes input = b("pin");

  Bytes part0(4, 0);
  part0.insert(part0.end(), first.begin(), first.end());
  auto one = sha512_of_parts({b("morvane/v1/oprf/finalize"), input, part0});
  auto single = oprf_finalize(input, std::vector{first});
  EXPECT_EQ(Bytes(single.expose().begin(), single.expose().end()), Bytes(one.begin(), one.begin() + 32));

  Bytes part1 = {0, 0, 0, 1};
  part1.insert(part1.end(), second.begin(), second.end());
  auto two = sha512_of_parts({b("morvane/v1/oprf/finalize"), input, part0, part1});
  auto out = oprf_finalize(input, std::vector{first, second});
  EXPECT_EQ(Bytes(out.expose().begin(), out.expose().end()), Bytes(two.begin(), two.begin() + 32));
  // The index binds each element to its place.
  EXPECT_FALSE(oprf_finalize(input, std::vector{second, first}) == out);
}

TEST(ArtefattoError, Texts) {
  struct Case {
    ArtefattoError error;
    std::string text;
  };
  const Case cases[] = {
      {ArtefattoError::io_error(std::make_error_code(std::errc::no_such_file_or_directory)),
       "errore di I/O: " + std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {ArtefattoError::firma_assente(), "non e un artefatto morvane: firma iniziale assente"},
      {ArtefattoError::versione_non_supportata(7, 65535),
       "versione di formato 7 non supportata: questa build legge fino alla 65535"},
      {ArtefattoError::frame_illegibile(1234, "tipo sconosciuto"),
       "frame non decodificabile alla posizione 1234: tipo sconosciuto"},
      {ArtefattoError::frame_troppo_grande(18446744073709551615u, 16777216),
       "frame di 18446744073709551615 byte: oltre il limite di 16777216"},
      {ArtefattoError::troncato("la firma iniziale e tagliata"), "artefatto troncato: la firma iniziale e tagliata"},
      {ArtefattoError::passphrase_errata(),
       "impossibile aprire l'artefatto: passphrase errata o contenuto alterato"},
      {ArtefattoError::uso("l'artefatto non e cifrato: la passphrase non serve"),
       "l'artefatto non e cifrato: la passphrase non serve"},
      {ArtefattoError::incoerente("scopo che ammette chiavi private ma artefatto non cifrato"),
       "artefatto incoerente: scopo che ammette chiavi private ma artefatto non cifrato"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

}  // namespace
}  // namespace qv::crypto
