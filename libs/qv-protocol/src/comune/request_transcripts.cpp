/*
 * Builds the exact bytes that stand for a request when it is signed. Each function opens a
 * SeparatedTranscript with a label of its own, adds the fields in a fixed order and returns what
 * finish gives. Strings handed in by the caller go through the checked text call, whose error ends
 * the function early; text made here goes through own_text, which has no error to handle. Changing
 * a label, the order or a field's encoding changes the signed bytes, so signer and verifier must
 * change together.
 */
#include "qv/protocol/comune/request_transcripts.hpp"

#include <fmt/format.h>

#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "comune/transcript_writer.hpp"

namespace qv::protocol {

std::string TranscriptError::text() const {
  return fmt::format("il valore {} contiene un byte zero: la firma sarebbe ambigua", campo);
}

// The ciphertext enters as its SHA-256, so the transcript stays small however large the blob is.
std::expected<Bytes, TranscriptError> upload_blob_transcript(std::string_view blob_id, const IdentityAddress& address,
                                                             ByteView ciphertext) {
  SeparatedTranscript t("morvane/v1/upload-blob");
  t.separator();
  QV_TRY_VOID(t.text("id", blob_id));
  t.separator().own_text(address_to_text(address)).separator().bytes(crypto::sha256(ciphertext));
  return t.finish();
}

// Nothing here is free text from the caller, so there is no error to return. The two counts follow
// each other without a separator.
Bytes upload_keys_transcript(const IdentityAddress& address, const Uuid& device, std::uint64_t one_time_prekeys,
                             std::uint64_t kem_one_time) {
  SeparatedTranscript t("morvane/v1/upload-keys");
  t.separator().own_text(address_to_text(address)).separator().bytes(device.bytes).separator();
  t.u64(one_time_prekeys).u64(kem_one_time);
  return t.finish();
}

std::expected<Bytes, TranscriptError> ws_auth_transcript(std::string_view nonce, const IdentityAddress& address,
                                                         const Uuid& device) {
  SeparatedTranscript t("morvane/v1/ws-auth");
  t.separator();
  QV_TRY_VOID(t.text("nonce", nonce));
  t.separator().own_text(address_to_text(address)).separator().bytes(device.bytes);
  return t.finish();
}

// Has the fields of ws_auth_transcript plus the generation; the different label keeps a signature
// for one from serving as the other.
std::expected<Bytes, TranscriptError> generazione_transcript(std::string_view nonce, const IdentityAddress& address,
                                                             const Uuid& device, std::uint64_t generazione) {
  SeparatedTranscript t("morvane/v1/generazione");
  t.separator();
  QV_TRY_VOID(t.text("nonce", nonce));
  t.separator().own_text(address_to_text(address)).separator().bytes(device.bytes).separator().u64(generazione);
  return t.finish();
}

std::expected<Bytes, TranscriptError> access_digest_transcript(const IdentityAddress& address,
                                                               std::string_view digest,
                                                               std::optional<std::string_view> key,
                                                               std::uint64_t epoch) {
  SeparatedTranscript t("morvane/v1/access-digest");
  t.separator().own_text(address_to_text(address)).separator();
  QV_TRY_VOID(t.text("digest", digest));
  // The flag byte tells a missing key from an empty one: without a key it is 00 and the epoch
  // follows, with an empty key it is 01 and a checked empty text comes before the epoch.
  t.separator().u8(key ? 0x01 : 0x00);
  if (key) QV_TRY_VOID(t.text("key", *key));
  t.separator().u64(epoch);
  return t.finish();
}

// The count follows the address directly, with no separator.
Bytes publish_keypackages_transcript(const IdentityAddress& address, std::uint64_t count) {
  SeparatedTranscript t("morvane/v1/publish-keypackages");
  t.separator().own_text(address_to_text(address)).u64(count);
  return t.finish();
}

Bytes ice_transcript(const Uuid& aci, const Uuid& device, std::uint64_t unix_seconds) {
  SeparatedTranscript t("morvane/v1/ice");
  t.separator().own_text("aci:" + aci.text()).separator().bytes(device.bytes).separator();
  // The time goes in as decimal text, not through u64: 1700000000 becomes those ten digits.
  t.own_text(fmt::format("{}", unix_seconds));
  return t.finish();
}

}  // namespace qv::protocol
