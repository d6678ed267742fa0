/*
 * Computes what ties an envelope's clear fields and its body to the seal: the associated data, and
 * the franking, two chained SHA-256 hashes. Sealing makes the franking first, because the
 * associated data covers it; opening decrypts with the same associated data and only then checks
 * the franking against the body it read.
 */
#include "qv/protocol/uno_a_uno/envelope_binding.hpp"


#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::protocol {

namespace {

std::array<std::uint8_t, 8> be64(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  // Most significant byte first whatever the machine: 258 ends in the bytes 1, 2.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  return out;
}

// Each number written on the stack and the whole in one buffer: an envelope's is built at every
// seal and every opening.
class Parts {
 public:
  Parts() { w_.reserve(kRoom); }
  Parts& bytes(ByteView part) {
    w_.framed(part);
    return *this;
  }
  Parts& text(std::string_view part) { return bytes(as_bytes(part)); }
  Parts& u8(std::uint8_t v) { return bytes(std::array<std::uint8_t, 1>{v}); }
  Parts& u64(std::uint64_t v) { return bytes(be64(v)); }
  Bytes finish() { return w_.finish(); }

 private:
  static constexpr std::size_t kRoom = 512;
  ByteWriter w_;
};

Digest32 franking_tag(const SecretKey32& key, const Key32& nonce, ByteView body_text, std::uint64_t sent_at_ms) {
  return crypto::sha256_of_parts({as_bytes("morvane/v2/franking/tag"), key.view(), nonce, body_text, be64(sent_at_ms)});
}

Digest32 franking_proof(const SecretKey32& key, const Digest32& tag) {
  return crypto::sha256_of_parts({as_bytes("morvane/v2/franking/proof"), key.view(), tag});
}

}  // namespace

// Both ends must build these bytes alike: a field added, dropped or moved here makes the peer's
// decryption fail.
Bytes envelope_aad(const Envelope& e) {
  Parts p;
  p.text("morvane/v1/envelope-aad").u8(e.version).text(realm_text(e.realm_id));
  p.text(e.policy.domain).u64(e.policy.epoch).bytes(e.policy.digest);
  // The count goes before the list, so a recipient's parts cannot be taken for the fields that
  // follow.
  p.u64(e.archive_recipients.size());
  for (const auto& recipient : e.archive_recipients) p.text(recipient.label).bytes(recipient.public_key);
  p.u8(static_cast<std::uint8_t>(e.disclosure_class)).u64(e.capabilities).u64(e.required_capability.value_or(0));
  p.text(e.fallback_text.value_or(""));
  p.bytes(e.franking.t_f).bytes(e.franking.r_f);
  // A missing nonce still takes its place, as an empty part.
  p.bytes(e.franking.n_f ? ByteView{*e.franking.n_f} : ByteView{});
  p.u64(e.franking.sent_at_ms);
  return p.finish();
}

Franking make_franking(const SecretKey32& franking_key, const Key32& nonce, ByteView body_text,
                       std::uint64_t sent_at_ms) {
  Franking f;
  f.t_f = franking_tag(franking_key, nonce, body_text, sent_at_ms);
  f.r_f = franking_proof(franking_key, f.t_f);
  f.n_f = nonce;
  f.sent_at_ms = sent_at_ms;
  return f;
}

bool verify_franking(const Franking& franking, const SecretKey32& franking_key, ByteView body_text) {
  if (!franking.n_f) return false;
  auto tag = franking_tag(franking_key, *franking.n_f, body_text, franking.sent_at_ms);
  auto proof = franking_proof(franking_key, tag);
  // Both comparisons run before the results are joined, so the time taken does not tell which one
  // failed.
  bool tag_ok = equal_ct(tag, franking.t_f);
  bool proof_ok = equal_ct(proof, franking.r_f);
  return tag_ok && proof_ok;
}

}  // namespace qv::protocol
