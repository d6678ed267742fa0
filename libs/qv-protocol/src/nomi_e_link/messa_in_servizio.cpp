/*
 * Reads and writes the text of a device-link code, shows a code as a short fingerprint, and
 * derives the key of the provisioning envelope. The 96 bytes of a code are used in parts of 32, of
 * which the first must be a valid verifying key. Fingerprint and envelope key both depend on the
 * whole code, so two devices must hold the same bytes to agree on them.
 */
#include <algorithm>
#include <charconv>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

#include <fmt/format.h>

namespace qv::protocol {
namespace {

constexpr std::string_view kVersionStem = "qvlink";
constexpr std::uint64_t kNewestVersion = 2;
constexpr std::uint64_t kFingerprintModulus = 100000000;

}  // namespace

bool device_link_version_too_new(std::string_view text) {
  if (!text.starts_with(kVersionStem)) return false;
  auto rest = text.substr(kVersionStem.size());
  auto digits_end = std::find_if_not(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto digits = rest.substr(0, static_cast<std::size_t>(digits_end - rest.begin()));
  // A version needs digits and a colon right after them: "qvlink3:" has one, "qvlink:" and
  // "qvlink3" do not.
  if (digits.empty() || digits.size() == rest.size() || rest[digits.size()] != ':') return false;
  std::uint64_t version = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // A number too large for 64 bits is above the newest version in any case.
  if (ec == std::errc::result_out_of_range) return true;
  return version > kNewestVersion;
}

std::expected<DeviceLinkCode, DeviceLinkCodeError> parse_device_link_code(std::string_view text) {
  // White space goes from the inside too, so a code broken over several lines still reads.
  auto cleaned = detail::to_lower_ascii(detail::remove_white_space(text));
  // These two tests come before the prefix test, which would otherwise answer NonCodice for them.
  if (cleaned.starts_with(kDeviceLinkFirstPrefix)) return std::unexpected(DeviceLinkCodeError::DiPrima);
  if (device_link_version_too_new(cleaned)) return std::unexpected(DeviceLinkCodeError::DiDopo);
  if (!cleaned.starts_with(kDeviceLinkPrefix)) return std::unexpected(DeviceLinkCodeError::NonCodice);
  auto code = from_hex_fixed<96>(std::string_view(cleaned).substr(kDeviceLinkPrefix.size()));
  if (!code || !crypto::verifying_key_from_bytes(ByteView(*code).first(32)))
    return std::unexpected(DeviceLinkCodeError::Illeggibile);
  return *code;
}

std::string device_link_code_text(const DeviceLinkCode& code) { return std::string(kDeviceLinkPrefix) + to_hex(code); }

std::string device_link_fingerprint(const DeviceLinkCode& code) {
  auto digest = crypto::sha256(as_bytes(device_link_code_text(code)));
  ByteReader reader(digest);
  // The first 8 digest bytes, reduced to eight decimal digits with leading zeros: 1234567 is shown
  // as "0123 4567".
  auto number = *reader.u64_be() % kFingerprintModulus;
  auto digits = fmt::format("{:08}", number);
  return digits.substr(0, 4) + " " + digits.substr(4);
}

SecretKey32 provisioning_key(const SecretKey32& shared_secret, const Key32& ephemeral_public, const DeviceLinkCode& code) {
  ByteWriter data;
  // The last 32 bytes of the code go before the first 64. The sealing side must use the same order
  // to get the same key.
  data.bytes(ephemeral_public).bytes(ByteView(code).subspan(64, 32)).bytes(ByteView(code).first(64));
  auto key = hmac_label(shared_secret.expose(), KdfLabel::MessaInServizio, data.view());
  SecretKey32 secret(key);
  secure_wipe(key.data(), key.size());
  return secret;
}

}  // namespace qv::protocol
