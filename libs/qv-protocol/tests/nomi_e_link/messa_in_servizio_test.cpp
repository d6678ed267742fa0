/*
 * Tests the device link code and the decryption step of the provisioning envelope. A code is 96
 * bytes written as "qvlink2:" plus hex; the tests cover its parsing, its version check and the
 * short fingerprint derived from its text. The envelope tests stop at the decrypted JSON bytes,
 * before they are read as a record, and compare them or the error with a data file. They also show
 * that changing the link code makes its envelope impossible to open.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "nomi_e_link/messa_in_servizio_busta_aperta.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/test/vectors.hpp"

namespace qv::protocol {
namespace {

// The first 32 bytes are a real verifying key because the parser checks them. The rest is a
// pattern taken modulo 256, for example 224 at index 32 and 3 at index 37.
DeviceLinkCode sample_code() {
  DeviceLinkCode code{};
  SecretKey32 seed(crypto::sha256(as_bytes("identita")));
  auto verifying = crypto::ed25519_public_from_seed(seed);
  std::copy(verifying.begin(), verifying.end(), code.begin());
  for (std::size_t i = 32; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
  return code;
}

// Imitates a code mangled by copying: upper case, broken every 50 characters and padded at both
// ends. The breaks alternate, with a no-break space and tab at 50 and 150 and a line break at 100.
std::string split_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % 50 == 0) out += i % 100 == 0 ? "\r\n" : " \u00a0\t";
    out.push_back(text[i]);
  }
  return "  " + out + "\n\u3000";
}

TEST(DeviceLinkCode, TextRoundTrip) {
  auto code = sample_code();
  auto text = device_link_code_text(code);
  // Eight characters of prefix and two hex digits for each of 96 bytes.
  EXPECT_EQ(text.size(), 200u);
  EXPECT_TRUE(text.starts_with("qvlink2:"));
  EXPECT_EQ(parse_device_link_code(text), code);
  EXPECT_EQ(parse_device_link_code(split_upper(text)), code);
}

TEST(DeviceLinkCode, FailureKinds) {
  auto text = device_link_code_text(sample_code());
  auto body = text.substr(8);
  auto bad_key = sample_code();
  std::fill(bad_key.begin(), bad_key.begin() + 32, 0);  // the identity point, of small order
  // The version decides first: below 2 is an earlier code, above 2 a later one, and zero or no
  // number is not a code. Only with version 2 does the body matter, where 190, 191 or 194 digits,
  // letters outside hex or a refused key all give Illeggibile.
  const std::vector<std::pair<std::string, DeviceLinkCodeError>> cases = {
      {"qvlink1:nonsense", DeviceLinkCodeError::DiPrima},
      {"QVLINK1:" + body, DeviceLinkCodeError::DiPrima},
      {"qvlink3:" + body, DeviceLinkCodeError::DiDopo},
      {"qvlink12345678901234567890:x", DeviceLinkCodeError::DiDopo},
      {"", DeviceLinkCodeError::NonCodice},
      {"ciao", DeviceLinkCodeError::NonCodice},
      {"qvlink0:" + body, DeviceLinkCodeError::NonCodice},
      {"qvlink:" + body, DeviceLinkCodeError::NonCodice},
      {"qvlink2:" + body.substr(0, 190), DeviceLinkCodeError::Illeggibile},
      {"qvlink2:" + body + "00", DeviceLinkCodeError::Illeggibile},
      {"qvlink2:" + body.substr(0, 191), DeviceLinkCodeError::Illeggibile},
      {"qvlink2:" + body.substr(0, 190) + "zz", DeviceLinkCodeError::Illeggibile},
      {device_link_code_text(bad_key), DeviceLinkCodeError::Illeggibile},
  };
  for (const auto& [input, kind] : cases) EXPECT_EQ(parse_device_link_code(input).error(), kind) << input;
}

TEST(DeviceLinkCode, VersionTest) {
  // 18446744073709551615 is the largest 64-bit number and the run of 20 nines exceeds it, yet both
  // count as newer. Leading zeros do not change the value. Unlike the parser, this check wants the
  // lower-case prefix.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"qvlink3:anything", true},         {"qvlink3:", true},
      {"qvlink99999999999999999999:", true}, {"qvlink18446744073709551615:", true},
      {"qvlink2:abc", false},             {"qvlink1:abc", false},
      {"qvlink0:abc", false},             {"qvlink:abc", false},
      {"qvlink3", false},                 {"qvlink3.abc", false},
      {"QVLINK3:abc", false},             {"xqvlink3:abc", false},
      {"qvlink003:", true},               {"qvlink002:", false},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(device_link_version_too_new(input), expected) << input;
}

TEST(DeviceLinkCode, FingerprintOfTheCanonicalText) {
  auto code = sample_code();
  auto digest = crypto::sha256(as_bytes(device_link_code_text(code)));
  std::uint64_t number = 0;
  // Joins the first eight digest bytes with the highest first, which fixes the byte order of the
  // fingerprint on every platform.
  for (int i = 0; i < 8; ++i) number = number << 8 | digest[static_cast<std::size_t>(i)];
  auto digits = fmt::format("{:08}", number % 100000000);
  auto fingerprint = device_link_fingerprint(code);
  EXPECT_EQ(fingerprint, digits.substr(0, 4) + " " + digits.substr(4));
  // A mangled copy gives the same fingerprint, since it is computed from the parsed code and not
  // from the text as typed.
  EXPECT_EQ(device_link_fingerprint(parse_device_link_code(split_upper(device_link_code_text(code))).value()),
            fingerprint);
}

TEST(DeviceLinkCode, FingerprintKeepsLeadingZeros) {
  // Search a code whose number is below 10,000,000 so the zero padding shows.
  auto code = sample_code();
  // About one code in ten qualifies, so the search ends quickly. Changing just the last two bytes
  // leaves the verifying key valid.
  for (std::uint32_t i = 0;; ++i) {
    code[95] = static_cast<std::uint8_t>(i);
    code[94] = static_cast<std::uint8_t>(i >> 8);
    auto digest = crypto::sha256(as_bytes(device_link_code_text(code)));
    std::uint64_t number = 0;
    for (int k = 0; k < 8; ++k) number = number << 8 | digest[static_cast<std::size_t>(k)];
    if (number % 100000000 < 10000000) {
      auto fingerprint = device_link_fingerprint(code);
      EXPECT_EQ(fingerprint[0], '0');
      // A remainder of 1234567 must show as "0123 4567"; without padding in both halves the zeros
      // would be lost.
      EXPECT_EQ(fingerprint, fmt::format("{:04} {:04}", number % 100000000 / 10000, number % 10000));
      break;
    }
  }
}

// Sealed by tests/nomi_e_link/seal_provisioning.py.
nlohmann::json envelopes() {
  return nlohmann::json::parse(test::read_text(std::filesystem::path(QV_PROTOCOL_TEST_DATA) / "provisioning_envelopes.json"));
}

// Gives an error the name used in the "error" field of the data file. Crypto errors are named by
// the error they wrap.
std::string kind_name(const ProtocolError& e) {
  if (e.kind == ProtocolError::Kind::CorruptState) return "CorruptState";
  if (e.kind == ProtocolError::Kind::Crypto) return e.crypto.debug();
  return e.debug();
}

TEST(ProvisioningEnvelope, OpensEnvelopesSealedByTheIndependentScript) {
  auto data = envelopes();
  SecretKey32 link_secret(from_hex_fixed<32>(data["link_secret"].get<std::string>()).value());
  auto code = from_hex_fixed<96>(data["link_content"].get<std::string>()).value();
  ASSERT_TRUE(parse_device_link_code(device_link_code_text(code)));
  for (const auto& c : data["cases"]) {
    auto name = c["name"].get<std::string>();
    auto opened = detail::open_provisioning_json(link_secret, code, c["envelope"].get<std::string>());
    // The presence of "json" alone means success here, even when it is empty, because this step
    // does not read the record.
    if (c.contains("json")) {
      ASSERT_TRUE(opened) << name << ": " << opened.error().text();
      EXPECT_EQ(as_text(*opened), c["json"].get<std::string>()) << name;
    } else {
      ASSERT_FALSE(opened) << name;
      EXPECT_EQ(kind_name(opened.error()), c["error"].get<std::string>()) << name;
    }
  }
}

TEST(ProvisioningEnvelope, EveryPartOfTheLinkContentIsBound) {
  auto data = envelopes();
  SecretKey32 link_secret(from_hex_fixed<32>(data["link_secret"].get<std::string>()).value());
  auto code = from_hex_fixed<96>(data["link_content"].get<std::string>()).value();
  auto envelope = data["cases"][0]["envelope"].get<std::string>();
  // The first and last byte of each 32-byte third of the code. Envelope and secret stay the same,
  // so the changed bit alone causes the failure, and the error is the same for every position.
  for (std::size_t byte : {0u, 31u, 32u, 63u, 64u, 95u}) {
    auto changed = code;
    changed[byte] ^= 1;
    auto opened = detail::open_provisioning_json(link_secret, changed, envelope);
    ASSERT_FALSE(opened) << byte;
    EXPECT_EQ(opened.error(), ProtocolError(CryptoError::decryption_failed())) << byte;
  }
}

}  // namespace
}  // namespace qv::protocol
