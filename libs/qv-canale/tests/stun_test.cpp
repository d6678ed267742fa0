// The sample messages of RFC 5769, read and checked, and our own messages read back.

#include "qv/canale/stun.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "qv/crypto/hex.hpp"

namespace qv::canale {
namespace {

// Drops the spaces and line ends that a sample may hold before decoding it. The result of from_hex
// is dereferenced unchecked, and this runs while the constants below are initialised, before any
// test: a sample must be whole pairs of hex digits.
Bytes hex_of(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\n') clean += c;
  return *from_hex(clean);
}

const Bytes kRichiesta = hex_of(
    "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573"
    "7420636c69656e7400240004 6e0001ff80290008932ff9b151263b3600060009"
    "6576746a3a68367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249"
    "c1b571a280280004e57a3bcf");
const Bytes kRispostaV4 = hex_of(
    "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
    "746f7220002000080001a147e112a643000800142b91f599fd9e90c38c7489f9"
    "2af9ba53f06be7d780280004c07d4c96");
const Bytes kRispostaV6 = hex_of(
    "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
    "746f7220002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014"
    "a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c");
const Bytes kRichiestaLunga = hex_of(
    "000100602112a44278ad3433c6ad72c029da412e00060012e3839ee38388e383"
    "aae38383e382afe382b90000001500 1c662f2f3439396b39353464364f4c3334"
    "6f4c394653547679363473410014000b6578616d706c652e6f72670000080014"
    "f67024656dd64a3e02b8e0712e85c9a28ca89666");
// Signs the short request and both responses; the long-term request is checked with a derived key
// instead.
constexpr std::string_view kPassword = "VOgYmcXo6WrTqBz/QlBxDz";

TEST(StunRfc5769, RequestWithShortTermCredentials) {
  auto m = parse_stun(kRichiesta);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->metodo, kMetodoBinding);
  EXPECT_EQ(m->classe, ClasseStun::richiesta);
  EXPECT_EQ(m->username(), "evtj:h6vY");
  EXPECT_EQ(m->u32_attribute(attributo_stun::kPriority), 0x6e0001ffu);
  EXPECT_EQ(m->u64_attribute(attributo_stun::kIceControlled), 0x932ff9b151263b36u);
  EXPECT_TRUE(m->integrity_verifies(as_bytes(kPassword)));
  // Differs from kPassword only in the case of its last letter. With short-term credentials the
  // password's bytes are the HMAC key as they are, so one changed bit must be enough to fail.
  EXPECT_FALSE(m->integrity_verifies(as_bytes("VOkJxbRl1RmTxUk/WvJxBT")));
  EXPECT_TRUE(m->fingerprint_verifies());
}

TEST(StunRfc5769, ResponsesMapTheAddress) {
  struct Caso {
    const Bytes* messaggio;
    std::string indirizzo;
  };
  for (const auto& caso : {Caso{&kRispostaV4, "192.0.2.1:32853"},
                           Caso{&kRispostaV6, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"}}) {
    SCOPED_TRACE(caso.indirizzo);
    auto m = parse_stun(*caso.messaggio);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->classe, ClasseStun::successo);
    ASSERT_TRUE(m->xor_mapped_address());
    EXPECT_EQ(m->xor_mapped_address()->text(), caso.indirizzo);
    EXPECT_TRUE(m->integrity_verifies(as_bytes(kPassword)));
    EXPECT_TRUE(m->fingerprint_verifies());

    // Our encoding of the same address under the same transaction is the vector's.
    CostruttoreStun b(kMetodoBinding, ClasseStun::successo, m->transazione);
    // The address is stored XORed with the magic cookie, and an IPv6 one with the transaction as
    // well, which is why the builder is given the sample's own transaction. Port 32853 is 0x8055,
    // and XORed with 0x2112 it is written as 0xa147.
    b.add_xor_address(attributo_stun::kXorMappedAddress, *m->xor_mapped_address());
    auto ours = parse_stun(b.finish());
    ASSERT_TRUE(ours);
    auto theirs = m->attribute(attributo_stun::kXorMappedAddress);
    auto mine = ours->attribute(attributo_stun::kXorMappedAddress);
    ASSERT_TRUE(theirs && mine);
    // With both ends given, std::equal compares the lengths too, so a shorter value that merely
    // begins alike does not pass.
    EXPECT_TRUE(std::equal(theirs->begin(), theirs->end(), mine->begin(), mine->end()));
  }
}

// Here the HMAC key is the 16 bytes of an MD5 digest, not the password, so integrity_verifies has
// to take raw bytes. The user name is spelled out as UTF-8 bytes and the password is already in
// its prepared form. A message without a fingerprint must count as not verified, though its
// integrity holds.
TEST(StunRfc5769, RequestWithLongTermCredentials) {
  auto m = parse_stun(kRichiestaLunga);
  ASSERT_TRUE(m);
  // The long-term key is MD5(username ":" realm ":" SASLprep(password)).
  std::string material = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9"
                         ":example.org:TheMatrIX";
  std::array<std::uint8_t, 16> key{};
  unsigned length = 0;
  EVP_Digest(material.data(), material.size(), key.data(), &length, EVP_md5(), nullptr);
  EXPECT_TRUE(m->integrity_verifies(key));
  EXPECT_FALSE(m->fingerprint_verifies());  // the sample carries none
}

TEST(Stun, OwnMessagesReadBack) {
  TransazioneStun t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto address = *Indirizzo::from_ip_text("198.51.100.7", 4242);
  CostruttoreStun b(kMetodoBinding, ClasseStun::successo, t);
  // The order matters: the integrity covers what was added before it, and the fingerprint closes
  // the message. The six bytes of "abc:de" take eight on the wire, while the attribute's length
  // stays 6, so the name must read back without its padding.
  b.add_text(attributo_stun::kUsername, "abc:de")  // padded
      .add_xor_address(attributo_stun::kXorMappedAddress, address)
      .add_integrity(as_bytes("chiave"));
  auto m = parse_stun(b.finish_with_fingerprint());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->transazione, t);
  EXPECT_EQ(m->username(), "abc:de");
  EXPECT_EQ(m->xor_mapped_address(), address);
  EXPECT_TRUE(m->integrity_verifies(as_bytes("chiave")));
  EXPECT_FALSE(m->integrity_verifies(as_bytes("chiavi")));
  EXPECT_TRUE(m->fingerprint_verifies());
}

// Each datagram but the last is the valid request with one thing broken, so nothing else can
// explain the refusal. The last is the start of a DTLS record, five bytes where a STUN header
// alone takes twenty.
TEST(Stun, MalformedMessagesDoNotParse) {
  auto truncated = kRichiesta;
  // The header still announces the 88 bytes that followed it, and now only 84 do.
  truncated.resize(truncated.size() - 4);
  auto bad_cookie = kRichiesta;
  bad_cookie[4] ^= 1;
  auto bad_length = kRichiesta;
  // The opposite case: the datagram is whole, but its header now announces 92 bytes instead of 88.
  bad_length[3] += 4;
  auto attribute_past_end = kRichiesta;
  // Past the 20 bytes of header, an attribute has two bytes of type and then two of length:
  // changing the high one turns 16 into 32528, far beyond the datagram, while the header's own
  // length stays right.
  attribute_past_end[20 + 2] = 0x7f;  // SOFTWARE's length
  auto dtls_record = Bytes{22, 0xfe, 0xfd, 0, 0};
  for (const auto* datagram : {&truncated, &bad_cookie, &bad_length, &attribute_past_end, &dtls_record})
    EXPECT_FALSE(parse_stun(*datagram));
}

// The HMAC does not cover what follows it, so anyone on the path could add a user name there. The
// message still parses, but username() must give nothing; the fingerprint, whose place is after
// the integrity, is still read.
TEST(Stun, AttributesAfterIntegrityAreNotBelieved) {
  TransazioneStun t{};
  CostruttoreStun b(kMetodoBinding, ClasseStun::richiesta, t);
  b.add_integrity(as_bytes("k")).add_text(attributo_stun::kUsername, "dopo");
  auto m = parse_stun(b.finish_with_fingerprint());
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->username());
  EXPECT_TRUE(m->fingerprint_verifies());
}

}  // namespace
}  // namespace qv::canale
