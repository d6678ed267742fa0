/*
 * Turns frames into sealed chunks on the sending side and chunks back into frames on the reading
 * side. No chunk carries its number: each side derives the nonce from its own counter, so chunks
 * must be opened in exactly the order they were sealed. Inside the sealed bytes a second
 * big-endian length marks where the text ends and the padding begins. Both functions change the
 * side they are given and take no lock, so calls on one side must not overlap.
 */
#include "diretto/frame_sigillati.hpp"

#include <limits>
#include <string>

#include "qv/protocol/comune/padding.hpp"

namespace qv::client {
namespace {

// The counter fills bytes 4 to 11, lowest byte first, and the first four stay zero: 258 (0x0102)
// gives nonce[4] = 2 and nonce[5] = 1.
Nonce12 nonce_of(std::uint64_t contatore) {
  Nonce12 nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(contatore >> (8 * i));
  return nonce;
}

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void append_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

bool write_direct_frame(InvioDiretto& lato, const protocol::FrameDiretto& frame, std::uint64_t now_ms) {
  if (lato.chiusa || !lato.chiave) return true;
  const std::string text = protocol::serialize_frame_diretto(frame);
  auto padded = protocol::pad_to_bucket(
      ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!padded || padded->size() > kPiuLungoInChiaro) return true;
  // Refuses before the counter can wrap: back at zero, it would seal a second frame under a nonce
  // this key has already used.
  if (lato.contatore == std::numeric_limits<std::uint64_t>::max()) return true;
  const Bytes sealed = crypto::aead_seal(lato.chiave->expose(), nonce_of(lato.contatore), {}, *padded);
  ++lato.contatore;
  Bytes chunk;
  chunk.reserve(kTestaDelPezzo + sealed.size());
  append_be32(chunk, static_cast<std::uint32_t>(sealed.size()));
  chunk.insert(chunk.end(), sealed.begin(), sealed.end());
  lato.da_scrivere.push_back(std::move(chunk));
  lato.ultimo_frame_ms = now_ms;
  return false;
}

std::expected<std::vector<protocol::FrameDiretto>, protocol::PercheBasta> read_direct_frames(LetturaDiretta& lato,
                                                                                              ByteView arrived) {
  const auto broken = std::unexpected(protocol::PercheBasta::Protocollo);
  lato.in_attesa.insert(lato.in_attesa.end(), arrived.begin(), arrived.end());
  std::vector<protocol::FrameDiretto> frames;
  std::size_t at = 0;
  while (lato.in_attesa.size() - at >= kTestaDelPezzo) {
    const std::size_t length = read_be32(lato.in_attesa.data() + at);
    // The lower bound leaves at least four bytes once the tag is removed, so the text length can
    // be read below without running past the plaintext.
    if (length > kPiuLungoSigillato || length < crypto::kAeadTagSize + kTestaDelPezzo) return broken;
    if (lato.in_attesa.size() - at - kTestaDelPezzo < length) break;
    if (lato.contatore == std::numeric_limits<std::uint64_t>::max()) return broken;
    const ByteView sealed(lato.in_attesa.data() + at + kTestaDelPezzo, length);
    auto plain = crypto::aead_open(lato.chiave.expose(), nonce_of(lato.contatore), {}, sealed);
    // A failure also gives up the frames opened earlier in this call. Their bytes stay in
    // `in_attesa` while the counter has moved past them, so reading cannot resume.
    if (!plain) return broken;
    ++lato.contatore;
    at += kTestaDelPezzo + length;
    const std::size_t text_length = read_be32(plain->data());
    if (text_length > plain->size() - kTestaDelPezzo) return broken;
    const std::string_view text(reinterpret_cast<const char*>(plain->data()) + kTestaDelPezzo, text_length);
    auto frame = protocol::parse_frame_diretto(text);
    if (!frame) return broken;
    frames.push_back(std::move(*frame));
  }
  lato.in_attesa.erase(lato.in_attesa.begin(), lato.in_attesa.begin() + static_cast<std::ptrdiff_t>(at));
  return frames;
}

}  // namespace qv::client
