/*
 * Derives repeatable idempotency keys for blob uploads, draws random request ids and builds the
 * JSON body that carries a token.
 */
#include "qv/trasporto/api/chiavi.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/writer.hpp"

namespace qv::trasporto {

namespace {

std::string idempotency_key(std::string_view label, std::string_view blob_id, std::string_view gettone,
                            std::uint64_t coda) {
  ByteWriter w;
  // Each part is framed, so moving a character from one to the next, as in "ab", "c" against "a",
  // "bc", changes the digest.
  for (auto part : {label, blob_id, gettone}) w.framed_text(part);
  w.u64_be(coda);
  auto digest = crypto::sha256(w.view());
  // Half of the SHA-256 digest is kept: 16 bytes, 32 hex characters.
  return to_hex(ByteView(digest.data(), 16));
}

}  // namespace

std::string piece_idempotency_key(std::string_view blob_id, std::string_view gettone, std::uint64_t offset) {
  return idempotency_key("morvane/idempotenza/pezzo/1", blob_id, gettone, offset);
}

std::string closing_idempotency_key(std::string_view blob_id, std::string_view gettone) {
  // The different label keeps this key apart from that of the piece at offset 0.
  return idempotency_key("morvane/idempotenza/chiusura/1", blob_id, gettone, 0);
}

std::string random_request_id(RandomSource& random) { return to_hex(random.array<16>()); }

CorpoJson token_body(std::string_view gettone) {
  protocol::json::Writer w;
  w.begin_object();
  w.key("gettone");
  w.string(gettone);
  w.end_object();
  auto text = w.take();
  return {Bytes(text.begin(), text.end()), "application/json"};
}

}  // namespace qv::trasporto
