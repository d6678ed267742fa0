#pragma once
// The sealed frames of a direct stream. Each frame's JSON is padded to its size bucket, sealed
// under the direction's key with a nonce that counts the frames sealed under it, and framed by
// its 4-byte length; the reader keeps its counter in step with the writer's.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <vector>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"

namespace qv::client {

// The seventeenth bucket: the largest JSON text that travels is four bytes shorter.
inline constexpr std::size_t kPiuLungoInChiaro = 336'294;
inline constexpr std::size_t kPiuLungoSigillato = kPiuLungoInChiaro + crypto::kAeadTagSize;
inline constexpr std::size_t kTestaDelPezzo = 4;

// The sending side of one stream: without a key nothing is sent.
struct InvioDiretto {
  std::optional<SecretKey32> chiave;
  std::uint64_t contatore = 0;
  std::deque<Bytes> da_scrivere;
  std::uint64_t ultimo_frame_ms = 0;
  bool chiusa = false;
};

// Queues the frame's chunk; true when it was refused (closed, no key, too long, the counter
// spent), which leaves the side as it was. The caller tells the carrier there is writing.
bool write_direct_frame(InvioDiretto& lato, const protocol::FrameDiretto& frame, std::uint64_t now_ms);

// The reading side of one stream: the peer's key for its direction, the count of its chunks
// opened so far, and the bytes of a chunk not yet whole.
struct LetturaDiretta {
  SecretKey32 chiave;
  std::uint64_t contatore = 0;
  Bytes in_attesa;
};

// The frames whole in what has arrived so far, in order. A chunk too long, one that does not
// open, or a text that is no frame breaks the stream: "protocollo", and the stream is not read
// further.
[[nodiscard]] std::expected<std::vector<protocol::FrameDiretto>, protocol::PercheBasta> read_direct_frames(
    LetturaDiretta& lato, ByteView arrived);

}  // namespace qv::client
