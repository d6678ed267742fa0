/*
 * Builds and reads the messages about pieces, each opening with one byte for its kind. A request
 * is that byte and an 8-byte index; data adds a 4-byte offset before the bytes. The readers check
 * the exact size as well as the fields, so a message with missing or extra bytes is turned down.
 */
#include "diretto/messaggi_dei_pezzi.hpp"

#include <algorithm>

namespace qv::client {

namespace {

void put_u64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Does no bounds check: callers test the message size first, and `n` is at most 8.
std::uint64_t get_be(ByteView in, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | in[at + i];
  return v;
}

}  // namespace

Bytes piece_request(std::uint64_t i) {
  Bytes out{kRichiestaPezzo};
  put_u64(out, i);
  return out;
}

Bytes piece_data(std::uint64_t i, std::uint32_t offset, ByteView bytes) {
  Bytes out{kDatiPezzo};
  put_u64(out, i);
  put_u32(out, offset);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes exchange_end() { return Bytes{kFineScambio}; }

std::optional<std::uint64_t> read_piece_request(ByteView message, std::uint64_t pezzi) {
  if (message.size() != 9 || message[0] != kRichiestaPezzo) return std::nullopt;
  const std::uint64_t i = get_be(message, 1, 8);
  if (i >= pezzi) return std::nullopt;
  return i;
}

std::optional<ByteView> read_piece_data(ByteView message, std::uint64_t i, std::uint64_t ricevuti,
                                        std::uint64_t length) {
  // `ricevuti` is tested against `length` before the subtraction, which would otherwise wrap. With
  // 61,440 of 100,000 bytes received, 38,560 remain, so the message must be exactly 38,573 bytes
  // long, header included.
  if (message.size() < kTestaDatiPezzo || message[0] != kDatiPezzo || get_be(message, 1, 8) != i ||
      get_be(message, 9, 4) != ricevuti || ricevuti >= length ||
      message.size() != kTestaDatiPezzo + std::min<std::uint64_t>(length - ricevuti, kDatiPerMessaggio)) {
    return std::nullopt;
  }
  // The view points into `message`, so it must be used while that buffer lives.
  return message.subspan(kTestaDatiPezzo);
}

}  // namespace qv::client
