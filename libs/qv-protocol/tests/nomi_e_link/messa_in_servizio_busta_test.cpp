/*
 * Tests opening a provisioning envelope all the way to a Busta, the settings an existing device
 * hands to a new one. Envelopes from a data file check the reader against an independent sealer,
 * and one of them also checks that dropped settings leave no keys in freed memory. For the rules
 * of the record itself, Sealer encrypts any plaintext under a link code of its own, and
 * open_provisioning_envelope opens it with the matching secret. Refused records must all give
 * CorruptState.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/test/vectors.hpp"
#include "freed_memory.hpp"

namespace qv::protocol {
namespace {

nlohmann::json envelopes() {
  return nlohmann::json::parse(test::read_text(std::filesystem::path(QV_PROTOCOL_TEST_DATA) / "provisioning_envelopes.json"));
}

// Must equal the settings sealed in the data file, field by field. 255 is the largest value a
// one-byte setting can hold.
Busta expected_busta() {
  Busta b;
  b.address = {RealmId::public_realm(), Uuid::parse("6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab").value()};
  b.username = "anna.rossi";
  b.device = Uuid::parse("0d5e7c11-2222-4333-8444-555566667777").value();
  b.chiave_account = "chiave-dell-account";
  b.access_key = "chiave-di-accesso";
  b.sealed_from_anyone = true;
  b.chi_puo_aggiungermi_ai_gruppi = 1;
  b.chi_puo_chiamarmi = 255;
  // Filled by position, so a change to the order of the fields in Profilo has to be followed here.
  b.profilo = Profilo{3, "Anna", std::nullopt, 0, std::nullopt, std::vector<std::string>{"mac"}, false};
  b.passa_dal_server = PassaDalServer{7, true};
  return b;
}

TEST(ProvisioningEnvelope, ReadsTheSettingsSealedByTheIndependentScript) {
  auto data = envelopes();
  SecretKey32 link_secret(from_hex_fixed<32>(data["link_secret"].get<std::string>()).value());
  auto code = from_hex_fixed<96>(data["link_content"].get<std::string>()).value();
  for (const auto& c : data["cases"]) {
    auto name = c["name"].get<std::string>();
    auto opened = open_provisioning_envelope(link_secret, code, c["envelope"].get<std::string>());
    // An empty "json" marks an envelope that decrypts to nothing: the decryption succeeds, but
    // there is no record to read. Here it therefore belongs with the failures.
    if (c.contains("json") && !c["json"].get<std::string>().empty()) {
      ASSERT_TRUE(opened) << name << ": " << opened.error().text();
      EXPECT_EQ(*opened, expected_busta()) << name;
    } else {
      EXPECT_FALSE(opened) << name;
    }
  }
}

// The account's keys are read straight into storage that wipes itself: an opened envelope
// leaves no copy of them behind when it is dropped.
TEST(ProvisioningEnvelope, LeavesNoCopyOfTheAccountKeysInFreedMemory) {
  auto data = envelopes();
  SecretKey32 link_secret(from_hex_fixed<32>(data["link_secret"].get<std::string>()).value());
  auto code = from_hex_fixed<96>(data["link_content"].get<std::string>()).value();
  const auto envelope = data["cases"][0]["envelope"].get<std::string>();
  const auto expected = expected_busta();
  // The account key and the access key are watched in separate rounds, each with a freshly opened
  // envelope.
  for (const auto& marker : {std::string(expected.chiave_account), std::string(expected.access_key)}) {
    collaudo::FreedMemoryWatch watch(marker);
    {
      // The inner block destroys the opened settings before hits() is read, so the watch also sees
      // the memory they give back.
      auto opened = open_provisioning_envelope(link_secret, code, envelope);
      ASSERT_TRUE(opened) << opened.error().text();
      EXPECT_EQ(opened->chiave_account, expected.chiave_account);
    }
    EXPECT_EQ(watch.hits(), 0) << marker;
  }
}

// Seals a plaintext as the existing device does, for the cases of the record itself.
struct Sealer {
  SecretKey32 link_secret{crypto::sha256(as_bytes("segreto"))};
  DeviceLinkCode code{};

  Sealer() {
    SecretKey32 seed(crypto::sha256(as_bytes("identita")));
    auto verifying = crypto::ed25519_public_from_seed(seed);
    std::copy(verifying.begin(), verifying.end(), code.begin());
    auto link_public = crypto::x25519_public(link_secret);
    std::copy(link_public.begin(), link_public.end(), code.begin() + 64);
  }

  // Agrees on a secret between a one-time key and the public key in the link code, then derives
  // the encryption key from it, the one-time public key and the whole code. The one-time secret is
  // the hash of the plaintext, so different plaintexts get different keys although the nonce is
  // always zero.
  std::string seal(ByteView plaintext) const {
    SecretKey32 ephemeral(crypto::sha256(plaintext));
    auto ephemeral_public = crypto::x25519_public(ephemeral);
    Key32 link_public;
    std::copy(code.begin() + 64, code.end(), link_public.begin());
    auto shared = crypto::x25519(ephemeral, link_public).value();
    auto key = provisioning_key(shared, ephemeral_public, code);
    ByteWriter aad;
    // The version prefix and the verifying key are authenticated but not sent. The opener has to
    // build the same bytes from its own code.
    aad.text("qvlink2:").bytes(ByteView(code).first(32));
    auto sealed = crypto::aead_seal(key.expose(), Nonce12{}, aad.view(), plaintext);
    // The first 64 hex digits are the one-time public key, which the opener needs before it can
    // derive the key for the rest.
    return to_hex(ephemeral_public) + to_hex(sealed);
  }

  // Seals the JSON without the length header and padding that FramedPlaintexts adds.
  std::expected<Busta, ProtocolError> open_bare(std::string_view json) const {
    return open_provisioning_envelope(link_secret, code, seal(as_bytes(json)));
  }
};

// Stops before the required chi_puo_chiamarmi and the closing brace, so each case supplies its own
// ending. Closing it at once gives the case with a missing member.
const std::string kHead =
    R"({"address":{"realm":{"kind":"public"},"aci":"6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"},"username":"u",)"
    R"("device":"0d5e7c11-2222-4333-8444-555566667777","chiave_account":"k","access_key":"a",)"
    R"("sealed_from_anyone":false,"chi_puo_aggiungermi_ai_gruppi":0)";

// The extra text lands just before the closing brace, so it must be empty or begin with a comma.
std::string photo_json(std::string_view extra) {
  return R"({"id":"f1","key":")" + std::string(64, 'a') + R"(","plaintext_digest":")" + std::string(64, 'b') +
         R"(","size":10,"mime":"image/jpeg","filename":"f.jpg")" + std::string(extra) + "}";
}

TEST(ProvisioningEnvelope, RecordRules) {
  Sealer sealer;
  struct Case {
    std::string name;
    std::string json;
    bool reads;
  };
  // Unknown members are skipped, but a known one given twice is refused. Blanks may follow the
  // record, other text may not. A voice needs a duration above 0 and is refused at 600001 ms. Null
  // is accepted for visioni but not for protetto. The array form lists the eight required values
  // by position.
  const std::vector<Case> cases = {
      {"profile absent", kHead + R"(,"chi_puo_chiamarmi":1})", true},
      {"profile null", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":null})", true},
      {"profile empty", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{}})", true},
      {"unknown members", kHead + R"(,"chi_puo_chiamarmi":1,"nuovo":[1,2]})", true},
      {"255", kHead + R"(,"chi_puo_chiamarmi":255})", true},
      {"256", kHead + R"(,"chi_puo_chiamarmi":256})", false},
      {"negative", kHead + R"(,"chi_puo_chiamarmi":-1})", false},
      {"missing member", kHead + "}", false},
      {"given twice", kHead + R"(,"chi_puo_chiamarmi":1,"username":"v"})", false},
      {"relay without generation", kHead + R"(,"chi_puo_chiamarmi":1,"passa_dal_server":{"accesa":true}})", false},
      {"relay", kHead + R"(,"chi_puo_chiamarmi":1,"passa_dal_server":{"generazione":1,"accesa":false}})", true},
      {"trailing value", kHead + R"(,"chi_puo_chiamarmi":1} x)", false},
      {"trailing blanks", kHead + R"(,"chi_puo_chiamarmi":1} )" + "\n\t", true},
      {"bad device", R"({"address":{"realm":{"kind":"public"},"aci":"6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"},"username":"u","device":"nope","chiave_account":"k","access_key":"a","sealed_from_anyone":false,"chi_puo_aggiungermi_ai_gruppi":0,"chi_puo_chiamarmi":1})", false},
      {"array form", R"([{"realm":{"kind":"public"},"aci":"6f1c2a4e-9b3d-4c2a-8e1f-0123456789ab"},"u","0d5e7c11-2222-4333-8444-555566667777","k","a",true,2,3])", true},
      {"photo", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" + photo_json("") + "}}", true},
      {"photo with voice", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" +
                               photo_json(R"(,"voice":{"duration_ms":1000,"waveform":[0,255]})") + "}}", true},
      {"voice of zero ms", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" +
                               photo_json(R"(,"voice":{"duration_ms":0,"waveform":[]})") + "}}", false},
      {"voice too long", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" +
                             photo_json(R"(,"voice":{"duration_ms":600001,"waveform":[]})") + "}}", false},
      {"digest of 31 bytes", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":{"id":"f","key":"k","plaintext_digest":")" +
                                 std::string(62, 'b') + R"(","size":1,"mime":"m","filename":"f"}}})", false},
      {"protetto null", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" + photo_json(R"(,"protetto":null)") + "}}", false},
      {"visioni null", kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{"foto":)" + photo_json(R"(,"visioni":null)") + "}}", true},
      {"not JSON", "ciao", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto opened = sealer.open_bare(c.json);
    EXPECT_EQ(opened.has_value(), c.reads) << c.name;
    // A case that opens against expectation has already failed above and holds no error to read.
    if (!c.reads && !opened) {
      EXPECT_EQ(opened.error(), ProtocolError(ProtocolError::Kind::CorruptState)) << c.name;
    }
  }

  // Both spellings are accepted but mean different things: an empty object is a profile with
  // default values, null is no profile.
  auto empty_profile = sealer.open_bare(kHead + R"(,"chi_puo_chiamarmi":1,"profilo":{}})").value();
  EXPECT_EQ(empty_profile.profilo, Profilo{});
  EXPECT_EQ(sealer.open_bare(kHead + R"(,"chi_puo_chiamarmi":1,"profilo":null})")->profilo, std::nullopt);
  // Cases 14 and 16 are picked by their place in the table, the array form and the photo with
  // voice. A row added before them shifts these numbers.
  auto array = sealer.open_bare(cases[14].json).value();
  EXPECT_EQ(array.chi_puo_chiamarmi, 3);
  EXPECT_TRUE(array.sealed_from_anyone);
  auto voice = sealer.open_bare(cases[16].json).value();
  EXPECT_EQ(voice.profilo->foto->voice, (VoceGrezza{1000, {0, 255}}));
}

TEST(ProvisioningEnvelope, FramedPlaintexts) {
  Sealer sealer;
  auto json = kHead + R"(,"chi_puo_chiamarmi":1})";
  // Writes a four-byte big-endian length, the JSON and then the padding. A length of 300 becomes
  // 00 00 01 2C. The length is passed separately so that a test can state a false one.
  auto framed = [&](std::size_t length, ByteView padding) {
    ByteWriter w;
    w.u8(0).u8(static_cast<std::uint8_t>(length >> 16)).u16_be(static_cast<std::uint16_t>(length));
    w.text(json).bytes(padding);
    return w.finish();
  };
  auto open = [&](const Bytes& plaintext) {
    return open_provisioning_envelope(sealer.link_secret, sealer.code, sealer.seal(plaintext));
  };
  // The padding is 100 opening braces, which would spoil the JSON if the reader went past the
  // stated length.
  EXPECT_TRUE(open(framed(json.size(), Bytes(100, 0x7B))));
  // The three refusals are a length of zero although JSON follows, a length one byte past the end,
  // and a plaintext too short for the four-byte header.
  EXPECT_EQ(open(framed(0, {})).error(), ProtocolError(ProtocolError::Kind::CorruptState));
  EXPECT_EQ(open(framed(json.size() + 1, {})).error(), ProtocolError(ProtocolError::Kind::CorruptState));
  EXPECT_EQ(open(Bytes{0, 0, 0}).error(), ProtocolError(ProtocolError::Kind::CorruptState));
}

}  // namespace
}  // namespace qv::protocol
