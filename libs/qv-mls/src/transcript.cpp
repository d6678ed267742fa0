/*
 * Chains commits into the running transcript hashes and computes the confirmation tag. The
 * confirmed hash covers the previous interim hash and the commit up to its signature; the tag is a
 * MAC over that confirmed hash, so it can't be part of it and enters through the interim hash,
 * which feeds the next commit.
 */
#include "qv/mls/transcript.hpp"

#include "qv/mls/crypto.hpp"

namespace qv::mls {

std::expected<TranscriptHashes, MlsError> next_transcript_hashes(ByteView interim_before,
                                                                 const AuthenticatedContent& commit) {
  // The tag is tested here because it is dereferenced below for the interim hash.
  if (content_type(commit.content.content) != ContentType::Commit || !commit.auth.confirmation_tag) {
    return std::unexpected(MlsError::encode("l'hash di trascrizione segue solo i commit"));
  }
  // ConfirmedTranscriptHashInput: the wire format, the content and the signature.
  tls::Writer input;
  input.raw(interim_before);
  tls::write(input, commit.wire_format);
  tls::write(input, commit.content);
  input.vector(commit.auth.signature);
  QV_TRY(auto bytes, input.finish());
  TranscriptHashes out;
  out.confirmed = hash(bytes);
  out.interim = interim_transcript_hash(out.confirmed, *commit.auth.confirmation_tag);
  return out;
}

Digest32 interim_transcript_hash(ByteView confirmed, ByteView tag) {
  tls::Writer input;
  // The confirmed hash goes in without a length, the tag with one.
  input.raw(confirmed);
  input.vector(tag);
  return hash(*input.finish());
}

Digest32 confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash) {
  return mac(confirmation_key, confirmed_transcript_hash);
}

bool verify_confirmation_tag(ByteView confirmation_key, ByteView confirmed_transcript_hash, ByteView tag) {
  return equal_ct(confirmation_tag(confirmation_key, confirmed_transcript_hash), tag);
}

}  // namespace qv::mls
