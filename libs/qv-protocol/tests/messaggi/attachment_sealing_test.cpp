/*
 * Checks sealing an attachment in one piece and opening it again. seal() in the fixture produces a
 * ciphertext and the reference that goes with it, and open_attachment() needs both to agree: the
 * key, id, file name and MIME type decide whether the ciphertext authenticates, while size and
 * digest are compared with what comes out. The failure test therefore alters one of the two at a
 * time and looks at which error results. Separate tests cover the authenticated data and the
 * sorting of MIME types into media kinds.
 */
#include "qv/protocol/messaggi/attachment_sealing.hpp"

#include <gtest/gtest.h>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

namespace qv::protocol {
namespace {

// Each text follows its length as 8 big-endian bytes, so moving a character from one text to the
// next changes the result. The label has 21 characters, hence 0x15, and the empty MIME type still
// contributes its length of zero.
TEST(AttachmentAad, IsTheLabelAndTheThreeTextsWithTheirLengths) {
  auto aad = attachment_aad("id", "f", "");
  auto expected = from_hex("0000000000000015" + to_hex(as_bytes("morvane/v1/attachment")) + "0000000000000002" +
                           to_hex(as_bytes("id")) + "0000000000000001" + to_hex(as_bytes("f")) + "0000000000000000");
  ASSERT_TRUE(expected);
  EXPECT_EQ(aad, *expected);
  // 53 is the 21-byte label plus four lengths of 8 bytes; the three texts add 3, 8 and 10.
  EXPECT_EQ(attachment_aad("abc", "file.txt", "text/plain").size(), 53u + 3 + 8 + 10);
}

class WholeSealing : public testing::Test {
 protected:
  SealedAttachment seal(ByteView plaintext) {
    auto sealed = seal_attachment(plaintext, "foto", "image/jpeg", "id-1", std::nullopt, rng_);
    EXPECT_TRUE(sealed);
    return *sealed;
  }
  // The fixed seed makes plaintexts and keys repeat from run to run. Each test gets a new fixture
  // and so starts from the same state.
  SeededRandom rng_{21};
};

// An empty plaintext is padded to 512 bytes, and the tag adds 16, giving 528. The digest is that
// of the empty input, so the padding is not part of it.
TEST_F(WholeSealing, EmptyPlaintextSealsTheSmallestPadding) {
  auto sealed = seal({});
  EXPECT_EQ(sealed.ciphertext.size(), 528u);
  EXPECT_EQ(to_hex(sealed.reference.plaintext_digest),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sealed.reference.size, 0u);
  EXPECT_FALSE(sealed.reference.pezzo);
  auto opened = open_attachment(sealed.reference, sealed.ciphertext);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST_F(WholeSealing, RoundTripsAndFillsTheReference) {
  auto plaintext = rng_.bytes(100000);
  auto sealed = seal(plaintext);
  const auto& ref = sealed.reference;
  EXPECT_EQ(sealed.ciphertext.size(), attachment_padded_size(plaintext.size()) + 16);
  EXPECT_EQ(ref.id, "id-1");
  EXPECT_EQ(ref.filename, "foto");
  EXPECT_EQ(ref.mime, "image/jpeg");
  EXPECT_EQ(ref.key.size(), 64u);
  // to_hex writes lower case, so the comparison holds only if the key was written that way.
  EXPECT_EQ(ref.key, to_hex(*from_hex(ref.key)));
  EXPECT_EQ(ref.plaintext_digest, crypto::sha256(plaintext));
  EXPECT_FALSE(ref.protetto);
  EXPECT_FALSE(ref.in_arrivo);
  EXPECT_FALSE(ref.visioni);
  EXPECT_FALSE(ref.scade_alle_ms);
  auto opened = open_attachment(ref, sealed.ciphertext);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plaintext);
}

TEST_F(WholeSealing, EveryAttachmentGetsItsOwnKey) {
  // Both calls draw from the same generator, which moves on between them.
  EXPECT_NE(seal(as_bytes("a")).reference.key, seal(as_bytes("a")).reference.key);
}

TEST_F(WholeSealing, KeysOfEitherCaseOpen) {
  auto sealed = seal(as_bytes("testo"));
  auto ref = sealed.reference;
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (auto& c : ref.key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto opened = open_attachment(ref, sealed.ciphertext);
  ASSERT_TRUE(opened);
  EXPECT_EQ(as_text(*opened), "testo");
}

// The order of the checks shows in the errors. A key of 63 digits is not hex at all, while 62
// digits decode to 31 bytes and fail on length. The text has 23 bytes: a size of 22 still pads to
// 512 and authenticates, since the size is not in the authenticated data, so only the digest
// catches it. A size of 513 would need 768 bytes of padding and does not match the ciphertext.
TEST_F(WholeSealing, RefusesWhatDoesNotMatch) {
  auto sealed = seal(as_bytes("contenuto dell'allegato"));
  const auto mismatch = ProtocolError(ProtocolError::Kind::AttachmentMismatch);
  const auto tampered = ProtocolError(CryptoError::decryption_failed());
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to a plain function pointer.
    void (*change)(AttachmentRef&, Bytes&);
    ProtocolError error;
  };
  const Case cases[] = {
      {"63 digits", [](AttachmentRef& r, Bytes&) { r.key.pop_back(); },
       ProtocolError(ProtocolError::Kind::CorruptState)},
      {"not hex", [](AttachmentRef& r, Bytes&) { r.key[0] = 'g'; }, ProtocolError(ProtocolError::Kind::CorruptState)},
      {"62 digits", [](AttachmentRef& r, Bytes&) { r.key.resize(62); },
       ProtocolError(CryptoError::invalid_length(32, 31))},
      {"flipped byte", [](AttachmentRef&, Bytes& c) { c[3] ^= 1; }, tampered},
      {"flipped tag", [](AttachmentRef&, Bytes& c) { c.back() ^= 1; }, tampered},
      {"truncated", [](AttachmentRef&, Bytes& c) { c.pop_back(); }, tampered},
      {"other id", [](AttachmentRef& r, Bytes&) { r.id = "id-2"; }, tampered},
      {"other file name", [](AttachmentRef& r, Bytes&) { r.filename = "foto2"; }, tampered},
      {"other type", [](AttachmentRef& r, Bytes&) { r.mime = "image/png"; }, tampered},
      {"size past the padding", [](AttachmentRef& r, Bytes&) { r.size = 513; }, mismatch},
      {"shorter size", [](AttachmentRef& r, Bytes&) { r.size -= 1; }, mismatch},
      {"other digest", [](AttachmentRef& r, Bytes&) { r.plaintext_digest[0] ^= 1; }, mismatch},
      {"size over the limit", [](AttachmentRef& r, Bytes&) { r.size = 2147483649; },
       ProtocolError::attachment_too_large(2147483649, 2147483648)},
  };
  for (const auto& c : cases) {
    // Copies for each case keep one change from leaking into the next.
    auto ref = sealed.reference;
    auto ciphertext = sealed.ciphertext;
    c.change(ref, ciphertext);
    auto opened = open_attachment(ref, ciphertext);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name << ": " << opened.error().text();
  }
}

// The slash is the sixth byte that must match: "image/" alone is an image, while "image" is too
// short and "imagex/png" differs at that byte.
TEST(AttachmentMediaKind, LooksAtTheFirstSixBytesIgnoringAsciiCase) {
  struct Case {
    std::string_view mime;
    AttachmentMediaKind kind;
  };
  for (auto c : {Case{"IMAGE/PNG", AttachmentMediaKind::Image}, Case{"Video/mp4", AttachmentMediaKind::Video},
                 Case{"image/", AttachmentMediaKind::Image}, Case{"image", AttachmentMediaKind::Other},
                 Case{"audio/ogg", AttachmentMediaKind::Other}, Case{"", AttachmentMediaKind::Other},
                 Case{"imagex/png", AttachmentMediaKind::Other},
                 // Byte 6 is the second byte of "é": the cut falls inside a character.
                 Case{"image\xc3\xa9", AttachmentMediaKind::Other}}) {
    EXPECT_EQ(attachment_media_kind(c.mime), c.kind) << c.mime;
  }
}

}  // namespace
}  // namespace qv::protocol
