// An attachment sealed in chunks and opened as it downloads: the reference comes from the
// peer, the chunks from the service one at a time, each of any length. The first byte chooses
// which the rest is.
// - A reference that reads gets a small stream sealed as a sender of its chunk size seals one,
//   cut where the download cuts it: every piece opens, the pieces give back the content, and
//   the stream finishes exactly when the reference's digest is the content's.
// - Pieces from the service open only where they are the genuine chunk, what opens is the
//   content in order, and a piece that does not open leaves the opener where it was: the
//   genuine chunks still to come open and finish the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

enum Input : std::uint8_t { kReference, kPieces, kInputs };

// Larger references are not sealed here: a few chunks show every cut.
constexpr std::uint64_t kLargestSealed = 300'000;
constexpr std::uint64_t kLargestChunk = 262'144;

Bytes content_of(std::uint64_t size) {
  Bytes out(size);
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  return out;
}

// The chunks a sender of any chunk size makes: the content padded, cut, each sealed under
// its index and the count.
std::vector<Bytes> seal_in_chunks(const Key32& key, const AttachmentRef& names, ByteView content,
                                  std::uint64_t chunk_size) {
  Bytes padded(content.begin(), content.end());
  padded.resize(stream_padded_size(content.size()), 0);
  const std::uint64_t count = std::max<std::uint64_t>(1, (padded.size() + chunk_size - 1) / chunk_size);
  std::vector<Bytes> chunks;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto nonce_bytes = ByteWriter{}.u32_be(0).u64_be(i).finish();
    Nonce12 nonce{};
    std::ranges::copy(nonce_bytes, nonce.begin());
    const auto from = i * chunk_size;
    const auto piece = ByteView(padded).subspan(from, std::min<std::uint64_t>(chunk_size, padded.size() - from));
    chunks.push_back(
        crypto::aead_seal(key, nonce, stream_chunk_aad(names.id, names.filename, names.mime, i, count), piece));
  }
  return chunks;
}

StreamOpener opener_for(const AttachmentRef& reference) {
  SecretKey32 key(from_hex_fixed<32>(reference.key).value());
  return stream_open_start(key, reference.id, reference.filename, reference.mime, reference.size,
                           reference.plaintext_digest, *reference.pezzo)
      .value();
}

void download(std::string_view text) {
  auto reference = fuzz::check_round_trip<AttachmentRef>(text);
  if (!reference || !reference->pezzo) return;
  const auto key = from_hex_fixed<32>(reference->key);
  if (!key) return;
  SecretKey32 taken(*key);
  auto opener = stream_open_start(taken, reference->id, reference->filename, reference->mime, reference->size,
                                  reference->plaintext_digest, *reference->pezzo);
  const auto total = stream_sealed_size(reference->size, *reference->pezzo);
  if (!opener) return;
  if (!total) std::abort();
  if (reference->size > kLargestSealed || *reference->pezzo > kLargestChunk) return;

  const Bytes content = content_of(reference->size);
  Bytes sealed;
  for (const auto& chunk : seal_in_chunks(*key, *reference, content, *reference->pezzo)) {
    sealed.insert(sealed.end(), chunk.begin(), chunk.end());
  }
  if (sealed.size() != *total) std::abort();
  // Cut as the download cuts: pieces of the chunk size and its tag, the last one shorter.
  const std::uint64_t step = std::uint64_t{*reference->pezzo} + crypto::kAeadTagSize;
  Bytes opened;
  for (std::uint64_t offset = 0; offset < *total; offset += step) {
    auto piece = stream_open_next_chunk(*opener, ByteView(sealed).subspan(offset, std::min(step, *total - offset)));
    if (!piece) std::abort();
    opened.insert(opened.end(), piece->begin(), piece->end());
  }
  if (opened != content) std::abort();
  const bool whole = reference->plaintext_digest == crypto::sha256(content);
  if (stream_open_finish(*opener).has_value() != whole) std::abort();
}

// A stream of a few chunks of the smallest size a peer may choose.
struct Sample {
  AttachmentRef reference;
  Bytes content = content_of(150'000);
  std::vector<Bytes> chunks;

  Sample() {
    const Key32 key{0x5a, 1, 2, 3};
    reference.id = "flusso-1";
    reference.key = to_hex(key);
    reference.size = content.size();
    reference.mime = "video/mp4";
    reference.filename = "gita.mp4";
    reference.pezzo = static_cast<std::uint32_t>(kMinStreamChunkSize);
    reference.plaintext_digest = crypto::sha256(content);
    chunks = seal_in_chunks(key, reference, content, *reference.pezzo);
  }
};

const Sample& sample() {
  static const Sample made;
  return made;
}

enum Piece : std::uint8_t { kNext, kAtIndex, kAltered, kRaw, kPieceKinds };

void serve(ByteView input) {
  const auto& s = sample();
  auto opener = opener_for(s.reference);
  SecretKey32 key(from_hex_fixed<32>(s.reference.key).value());
  const auto checker = stream_chunk_checker(key, s.reference.id, s.reference.filename, s.reference.mime,
                                            s.reference.size, *s.reference.pezzo)
                           .value();
  std::size_t next = 0;
  std::uint64_t given = 0;
  ByteReader in(input);
  const auto take_piece = [&](std::uint8_t kind, std::size_t& index) -> Bytes {
    const std::size_t at = std::min(next, s.chunks.size() - 1);
    switch (kind % kPieceKinds) {
      case kNext: index = at; return s.chunks[at];
      case kAtIndex: index = in.u8().value_or(0) % s.chunks.size(); return s.chunks[index];
      case kAltered: {
        index = at;
        Bytes piece = s.chunks[at];
        piece[in.u16_be().value_or(0) % piece.size()] ^= std::max<std::uint8_t>(1, in.u8().value_or(1));
        return piece;
      }
      default: {
        index = in.u8().value_or(0) % s.chunks.size();
        const auto wanted = in.u16_be().value_or(0);
        auto bytes = in.take(std::min<std::size_t>(wanted, in.remaining())).value();
        return Bytes(bytes.begin(), bytes.end());
      }
    }
  };
  while (auto kind = in.u8()) {
    std::size_t index = 0;
    const Bytes piece = take_piece(*kind, index);
    if (stream_open_chunk_at(checker, index, piece) && piece != s.chunks[index]) std::abort();
    auto opened = stream_open_next_chunk(opener, piece);
    if (!opened) continue;
    if (next == s.chunks.size() || piece != s.chunks[next]) std::abort();
    if (!std::ranges::equal(*opened, ByteView(s.content).subspan(given, opened->size()))) std::abort();
    given += opened->size();
    ++next;
  }
  // A finished stream is not finished again: its digest is spent.
  if (next == s.chunks.size()) {
    if (given != s.content.size() || !stream_open_finish(opener)) std::abort();
    return;
  }
  if (stream_open_finish(opener)) std::abort();
  for (; next < s.chunks.size(); ++next) {
    auto opened = stream_open_next_chunk(opener, s.chunks[next]);
    if (!opened) std::abort();
    given += opened->size();
  }
  if (given != s.content.size() || !stream_open_finish(opener)) std::abort();
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto& s = sample();
  auto larger = s.reference;
  larger.pezzo = 100'000;
  larger.size = 250'000;
  auto empty = s.reference;
  empty.size = 0;
  Bytes in_order;
  for (std::size_t i = 0; i < s.chunks.size(); ++i) in_order.push_back(kNext);
  const Bytes mixed{kAltered, 0, 9, 0x40, kNext, kAtIndex, 2, kRaw, 1, 0, 3, 'a', 'b', 'c', kNext, kNext};
  return {
      seed_with(kReference, as_bytes(json::to_json(s.reference))),
      seed_with(kReference, as_bytes(json::to_json(larger))),
      seed_with(kReference, as_bytes(json::to_json(empty))),
      seed_with(kPieces, in_order),
      seed_with(kPieces, mixed),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  if (data[0] % kInputs == kReference) {
    download(as_text(rest));
  } else {
    serve(rest);
  }
  return 0;
}
