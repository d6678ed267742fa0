/*
 * Pins the exact bytes that key transparency hashes and signs, and checks an auditor's tree head
 * against what was served. The leaf test takes the encoded entry apart field by field, then
 * confirms its hash through a proof in a tree of one entry. The tree head tests fix the signed
 * transcript first and then sign that same transcript to exercise the auditor check. Changing a
 * byte of either layout would break agreement with hashes and signatures made before.
 */
#include <gtest/gtest.h>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

LogEntry aci_entry() {
  LogEntry e;
  e.identity.fill(0x42);
  e.label = {KtLabel::Aci{*Uuid::parse("00000000-0000-4000-8000-000000000007")}};
  // Eight different bytes, so that a wrong byte order or a cut-off value shows up in the encoded
  // leaf.
  e.added_at_ms = 0x0102030405060708;
  return e;
}

TEST(KtLeaf, DataAndHash) {
  const LogEntry e = aci_entry();
  const std::string label = "aci:00000000-0000-4000-8000-000000000007";
  const Bytes data = kt_leaf_data(e);
  // The 48 bytes around the label are its 8-byte length, the 32-byte identity and the 8-byte time.
  // The label has 4 + 36 = 40 characters, which is 0x28 in the length field.
  ASSERT_EQ(data.size(), label.size() + 48);
  EXPECT_EQ(to_hex(ByteView(data).first(8)), "0000000000000028");
  EXPECT_EQ(as_text(ByteView(data).subspan(8, label.size())), label);
  EXPECT_EQ(to_hex(ByteView(data).subspan(8 + label.size(), 32)), to_hex(e.identity));
  EXPECT_EQ(to_hex(ByteView(data).last(8)), "0102030405060708");

  // The leading 0x00 marks a leaf. RFC 9162 puts 0x01 before interior nodes, so neither can pass
  // for the other.
  EXPECT_EQ(kt_leaf_hash(e), crypto::sha256(ByteWriter{}.u8(0x00).bytes(data).finish()));
  EXPECT_TRUE(verify_inclusion_proof({0, 1, {}}, e, kt_leaf_hash(e)));
  LogEntry later = e;
  // The time is part of the leaf, so one millisecond more gives another hash and the old root no
  // longer matches.
  later.added_at_ms += 1;
  EXPECT_FALSE(verify_inclusion_proof({0, 1, {}}, later, kt_leaf_hash(e)));
}

TEST(KtTreeHead, TranscriptLayout) {
  const Bytes t = sth_transcript(1, "ab", 2);
  Bytes expected = to_bytes("morvane/v1/sth");
  // After the 14-byte tag come a zero byte, the size in 8 bytes, a zero byte, the root as text, a
  // zero byte and the time in 8 bytes: 14 + 1 + 8 + 1 + 2 + 1 + 8 = 35.
  for (int b : {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x61, 0x62, 0, 0, 0, 0, 0, 0, 0, 0, 2}) {
    expected.push_back(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(t, expected);
  EXPECT_EQ(t.size(), 35u);
}

TEST(KtTreeHead, AuditorChecks) {
  const test::TestKey auditor(21);
  const test::TestKey other(22);
  const std::string root = "00aaff";
  SignedTreeHead head{10, root, 99, {}};
  head.signature = crypto::ed25519_sign(auditor.seed, sth_transcript(10, root, 99));
  struct Case {
    const char* name;
    Key32 key;
    std::uint64_t size;
    std::string root;
    const char* detail;
  };
  // Each refused case changes one argument while the signed head stays as it is. Roots are
  // compared as text, so the same hex digits in upper case count as a different root.
  const Case cases[] = {
      {"agrees", auditor.key, 10, root, ""},
      {"other auditor", other.key, 10, root, "firma dell'auditor non valida"},
      {"size one larger", auditor.key, 11, root, "l'auditor ha firmato una dimensione diversa da quella servita"},
      {"root in upper case", auditor.key, 10, "00AAFF", "l'auditor ha firmato una radice diversa da quella servita: vista divisa"},
      {"shorter root", auditor.key, 10, "00aaf", "l'auditor ha firmato una radice diversa da quella servita: vista divisa"},
  };
  for (const auto& c : cases) {
    auto r = verify_auditor_sth(head, c.key, c.size, c.root);
    EXPECT_EQ(r ? "" : r.error().text(), c.detail[0] ? std::string("prova di key transparency non valida: ") + c.detail : "")
        << c.name;
  }
  SignedTreeHead tampered = head;
  // The time is not among the arguments compared, so only the signature can reveal that it was
  // changed.
  tampered.observed_at_ms = 100;
  EXPECT_FALSE(verify_auditor_sth(tampered, auditor.key, 10, root));
}

}  // namespace
}  // namespace qv::protocol
