/*
 * Builds the exact bytes that the transparency log hashes and its auditor signs, and checks proofs
 * against them. An entry becomes leaf data, then a leaf hash, which goes to the Merkle walk. An
 * auditor's head is checked apart, against the size and root served.
 */
#include "qv/protocol/fiducia/kt.hpp"

#include "fiducia/kt_merkle.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::protocol {
namespace {


}  // namespace

Bytes kt_leaf_data(const LogEntry& entry) {
  const std::string label = kt_label_text(entry.label);
  ByteWriter out;
  out.framed_text(label).bytes(entry.identity).u64_be(entry.added_at_ms);
  return out.finish();
}

Digest32 kt_leaf_hash(const LogEntry& entry) {
  ByteWriter input;
  // The 0x00 prefix sets leaves apart from inner nodes, hashed after 0x01, so a node's input
  // cannot pass for a leaf's.
  input.u8(0x00).bytes(kt_leaf_data(entry));
  return crypto::sha256(input.view());
}

std::expected<void, ProtocolError> verify_inclusion_proof(const InclusionProof& proof, const LogEntry& entry,
                                                          const Digest32& root) {
  return verify_inclusion_of_leaf(proof, kt_leaf_hash(entry), root);
}

Bytes sth_transcript(std::uint64_t size, std::string_view root, std::uint64_t observed_at_ms) {
  ByteWriter out;
  out.text("morvane/v1/sth").u8(0x00).u64_be(size).u8(0x00).text(root).u8(0x00).u64_be(observed_at_ms);
  return out.finish();
}

std::expected<void, ProtocolError> verify_auditor_sth(const SignedTreeHead& head, const Key32& auditor_key,
                                                      std::uint64_t served_size, std::string_view served_root) {
  const Bytes transcript = sth_transcript(head.size, head.root, head.observed_at_ms);
  // The signature comes first: until it holds, the size and root in the head are only claims, and
  // comparing them would prove nothing.
  if (!crypto::verify_signature(auditor_key, transcript, head.signature)) return kt_fail("firma dell'auditor non valida");
  if (served_size != head.size) return kt_fail("l'auditor ha firmato una dimensione diversa da quella servita");
  if (!equal_ct(as_bytes(served_root), as_bytes(head.root))) {
    return kt_fail("l'auditor ha firmato una radice diversa da quella servita: vista divisa");
  }
  return {};
}

}  // namespace qv::protocol
