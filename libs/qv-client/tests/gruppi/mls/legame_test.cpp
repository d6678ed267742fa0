/*
 * Checks the signature that binds a member record to the key of its MLS leaf, and the refusals a
 * KeyPackage message can meet while being parsed. Transcript and signature are computed a second
 * time by a Python script, so the C++ code is not measured only against itself. Bound supplies a
 * valid record, and the tables then spoil one thing at a time, in the record or in the header of
 * an encoded message.
 */
#include "gruppi/mls/legame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "prova_mls.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/tls.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client::gruppi::mls {
namespace {

// The transcript and its signature written from the rules alone.
constexpr std::string_view kLegamePy = R"PY(
import sys, struct
from nacl.signing import SigningKey
address, device, label, key, seed = sys.argv[1:]
def part(b):
    return struct.pack(">Q", len(b)) + b
t = (part(b"morvane/v1/legame-foglia") + part(address.encode()) + part(bytes.fromhex(device))
     + part(bytes.fromhex(label).decode().encode()) + part(bytes.fromhex(key)))
print(t.hex())
print(SigningKey(bytes.fromhex(seed)).sign(t).signature.hex())
)PY";

// Returns the two lines the script prints, transcript and signature, both in hex. The label
// travels as hex, so its spaces and accents do not meet the shell. If the script fails, its error
// output comes back as the first string through 2>&1 and shows in the failed comparison. It needs
// python3 at that path with the nacl module.
std::array<std::string, 2> python_legame(const protocol::MemberRef& m, ByteView key, const SecretKey32& seed) {
  test::TemporaryFolder tmp;
  const auto script = tmp.path / "legame.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(script) << kLegamePy;
  const std::string command = "/usr/bin/python3 " + script.string() + " '" + protocol::address_to_text(m.address) +
                              "' " + to_hex(m.device.bytes) + " " + to_hex(as_bytes(m.label)) + " " + to_hex(key) + " " +
                              to_hex(seed.view()) + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  const auto cut = out.find('\n');
  // Keeps the length below from wrapping round. For "ab\ncd\n" the size is 6 and cut is 2, so the
  // second line starts at 3 and has 6 - 2 - 2 = 2 characters, without its newline.
  if (cut == std::string::npos || out.size() < cut + 2) return {out, ""};
  return {out.substr(0, cut), out.substr(cut + 1, out.size() - cut - 2)};
}

struct Bound {
  SecretKey32 seed{std::array<std::uint8_t, 32>{7}};
  protocol::MemberRef member = prova::member("anna \xc3\xa8", prova::new_address());
  // The parentheses matter: they give 32 bytes of value 9, the length of an Ed25519 public key.
  Bytes leaf_key = Bytes(32, 9);

  Bound() {
    member.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seed), Key32{}};
    // The transcript covers address, device, label and leaf key. It leaves out the identity and
    // the signature itself, which is why the signature can be stored in the record it speaks for.
    member.legame = to_hex(crypto::ed25519_sign(seed, legame_foglia_transcript(member, leaf_key)));
  }
};

TEST(LeafBinding, TranscriptAndSignatureMatchAnIndependentScript) {
  Bound b;
  const auto [transcript, signature] = python_legame(b.member, b.leaf_key, b.seed);
  EXPECT_EQ(to_hex(legame_foglia_transcript(b.member, b.leaf_key)), transcript);
  EXPECT_EQ(*b.member.legame, signature);
  EXPECT_TRUE(legame_foglia_transcript(b.member, b.leaf_key).size() >= 64 + 24 + 16);
  EXPECT_TRUE(verify_legame_foglia(b.member, b.leaf_key));
}

TEST(LeafBinding, WhatBreaksIt) {
  const struct {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each works on a new Bound,
    // so no damage carries over to the next case.
    void (*spoil)(protocol::MemberRef&, Bytes&);
    bool verifies;
  } cases[] = {
      {"as made", [](protocol::MemberRef&, Bytes&) {}, true},
      {"upper-case hex", [](protocol::MemberRef& m, Bytes&) {
         // The hex is decoded before it is checked, so its case does not matter. toupper needs the
         // cast because a negative char is outside its domain.
         for (auto& c : *m.legame) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }, true},
      {"no identity", [](protocol::MemberRef& m, Bytes&) { m.identity.reset(); }, false},
      {"no legame", [](protocol::MemberRef& m, Bytes&) { m.legame.reset(); }, false},
      {"126 characters", [](protocol::MemberRef& m, Bytes&) { m.legame->resize(126); }, false},
      {"130 characters", [](protocol::MemberRef& m, Bytes&) { *m.legame += "00"; }, false},
      {"odd length", [](protocol::MemberRef& m, Bytes&) { m.legame->pop_back(); }, false},
      {"label case", [](protocol::MemberRef& m, Bytes&) { m.label[0] = 'A'; }, false},
      {"device", [](protocol::MemberRef& m, Bytes&) { m.device.bytes[15] ^= 1; }, false},
      {"address", [](protocol::MemberRef& m, Bytes&) { m.address.aci.bytes[0] ^= 1; }, false},
      {"another leaf key", [](protocol::MemberRef&, Bytes& k) { k[0] ^= 1; }, false},
      {"identity that is no key", [](protocol::MemberRef& m, Bytes&) { m.identity->verifying = Key32{}; }, false},
  };
  for (const auto& c : cases) {
    Bound b;
    c.spoil(b.member, b.leaf_key);
    // An Ed25519 signature is 64 bytes, so the legame has exactly 128 hex characters; 126, 127 and
    // 130 are refused. A missing identity or legame gives false, not an error.
    EXPECT_EQ(verify_legame_foglia(b.member, b.leaf_key), c.verifies) << c.name;
  }
}

// Writes the value high byte first, as TLS encoding does: 3 at offset 2 gives the bytes 00 03. The
// vector is taken by value, so the original stays intact for the next case, and at + 1 must lie
// within it.
Bytes with_u16(Bytes bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
  return bytes;
}

// The altered fields sit at fixed offsets: message version at 0, wire format at 2, KeyPackage
// version at 4, cipher suite at 6. Each case changes one of them in an otherwise valid message.
TEST(KeyPackageChecks, Framing) {
  auto p = prova::participant("anna");
  const auto good = new_key_package_message(*p).value();
  auto welcome_like = with_u16(good, 2, 3);
  const struct {
    const char* name;
    Bytes bytes;
    // Compared as a prefix only. Where it ends after the colon, the case pins the kind of error
    // and leaves the detail open.
    std::string_view text;
  } cases[] = {
      {"empty", {}, "errore di serializzazione: "},
      {"one byte", {0}, "errore di serializzazione: "},
      {"another message version", with_u16(good, 0, 2),
       "errore di serializzazione: versione MLS del KeyPackage non supportata"},
      {"a welcome", welcome_like, "errore di serializzazione: atteso un KeyPackage"},
      {"a private message", with_u16(good, 2, 2), "errore di serializzazione: atteso un KeyPackage"},
      {"wire format 6", with_u16(good, 2, 6), "errore di serializzazione: "},
      {"another KeyPackage version", with_u16(good, 4, 2),
       "errore di serializzazione: versione del KeyPackage diversa dalla busta MLS"},
      {"suite 3", with_u16(good, 6, 3),
       "errore di serializzazione: ciphersuite del KeyPackage non supportata: attesa 0x0001, ricevuta 0x0003"},
      {"cut short", Bytes(good.begin(), good.end() - 1), "errore di serializzazione: "},
      {"bad signature", [&] {
         // A KeyPackage ends with its signature, so flipping one bit of the last byte still
         // decodes and fails only when the signature is verified, as an MLS error.
         auto b = good;
         b.back() ^= 1;
         return b;
       }(), "errore MLS: "},
  };
  for (const auto& c : cases) {
    auto out = parse_key_package(c.bytes, *p);
    ASSERT_FALSE(out) << c.name;
    EXPECT_TRUE(out.error().text().starts_with(c.text)) << c.name << ": " << out.error().text();
  }
  // A suite other than ours is refused in full, not just by its prefix.
  EXPECT_EQ(parse_key_package(with_u16(good, 6, 3), *p).error().text(),
            "errore di serializzazione: ciphersuite del KeyPackage non supportata: attesa 0x0001, ricevuta 0x0003");
  // The untouched message parses, so the refusals above come from the changes made and not from
  // the message itself.
  EXPECT_TRUE(parse_key_package(good, *p));
}

TEST(KeyPackageChecks, MemberOfAKeyPackage) {
  auto p = prova::participant("anna");
  auto bruno = prova::participant("bruno");
  const auto bytes = new_key_package_message(*bruno).value();
  auto read = key_package_with_member(bytes, *p);
  ASSERT_TRUE(read) << read.error().text();
  // The member and key are those of bruno, who made the KeyPackage, not of the participant p who
  // reads it.
  EXPECT_EQ(read->member, bruno->identity());
  EXPECT_EQ(read->signature_key, bruno->signer().public_key);

  // A leaf whose credential is no member record.
  qv::mls::KeyPackageOptions options;
  auto odd = qv::mls::make_key_package(qv::mls::BasicCredential{to_bytes("non json")}, bruno->signer().private_key,
                                       options).value();
  const auto odd_bytes = qv::mls::tls::encode(qv::mls::MlsMessage{1, odd.key_package}).value();
  // Parsing does not look inside the credential, so this message passes. Only the call that needs
  // the member has to interpret it, and it fails there.
  EXPECT_TRUE(parse_key_package(odd_bytes, *p));
  EXPECT_EQ(key_package_with_member(odd_bytes, *p).error().text(), "credenziale non interpretabile");
}

}  // namespace
}  // namespace qv::client::gruppi::mls
