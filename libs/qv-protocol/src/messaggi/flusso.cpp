#include "qv/protocol/messaggi/flusso.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "comune/side_thread.hpp"
#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::protocol {
namespace {

constexpr std::uint64_t kStreamLargeStep = 262144;
// A stream's digest is handed to a side thread from this length on, lower than the envelopes'
// threshold: the thread is lent from those kept between streams, so a piece costs it a wake
// rather than a thread's start, and from one 64 KiB write on the hash it takes off the sealing
// outlasts that wake.
constexpr std::uint64_t kStreamSideThreadMin = 65536;
// An opened chunk is hashed in pieces of this size as they are decrypted.
constexpr std::size_t kOpenedPiece = 65536;

// Bytes are buffered in copies shorter than the length at which glibc's memcpy turns to
// `rep movsb`: on some processors that runs at a tenth of the speed when the source and the
// buffer lie at nearly the same offset in their pages, as a file read in whole pages may.
constexpr std::size_t kCopyStep = 2048;

void append_in_steps(Bytes& to, ByteView bytes) {
  while (!bytes.empty()) {
    const auto step = bytes.first(std::min(kCopyStep, bytes.size()));
    to.insert(to.end(), step.begin(), step.end());
    bytes = bytes.subspan(step.size());
  }
}

Nonce12 chunk_nonce(std::uint64_t index) {
  auto bytes = ByteWriter{}.u32_be(0).u64_be(index).finish();
  Nonce12 nonce{};
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

std::uint64_t chunks_for(std::uint64_t padded, std::uint64_t chunk_size) {
  return std::max<std::uint64_t>(1, (padded + chunk_size - 1) / chunk_size);
}

// The checks shared by opening and verifying.
std::expected<void, ProtocolError> check_stream_limits(std::uint64_t declared_size, std::uint64_t chunk_size) {
  if (declared_size > kMaxAttachmentSize) {
    return std::unexpected(ProtocolError::attachment_too_large(declared_size, kMaxAttachmentSize));
  }
  if (chunk_size < kMinStreamChunkSize || chunk_size > kMaxStreamChunkSize) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  return {};
}

StreamNames names_of(std::string_view id, std::string_view filename, std::string_view mime) {
  return {std::string(id), std::string(filename), std::string(mime)};
}

Bytes chunk_aad(const StreamNames& names, std::uint64_t index, std::uint64_t count) {
  return stream_chunk_aad(names.id, names.filename, names.mime, index, count);
}

std::expected<Bytes, CryptoError> open_chunk(const SecretKey32& key, const StreamNames& names, std::uint64_t index,
                                             std::uint64_t count, ByteView sealed) {
  return crypto::aead_open(key.expose(), chunk_nonce(index), chunk_aad(names, index, count), sealed);
}

}  // namespace

StreamDigest::StreamDigest() : digest_(std::make_unique<crypto::Sha256>()) {}

// The pieces still being hashed go on into the same state, on the same thread.
StreamDigest::StreamDigest(StreamDigest&& other) noexcept
    : digest_(std::move(other.digest_)), side_(std::exchange(other.side_, nullptr)), no_side_(other.no_side_) {}

StreamDigest& StreamDigest::operator=(StreamDigest&& other) noexcept {
  if (this != &other) {
    // This digest's own pieces are done before its state goes.
    SideThread::give_back(side_);
    digest_ = std::move(other.digest_);
    side_ = std::exchange(other.side_, nullptr);
    no_side_ = other.no_side_;
  }
  return *this;
}

StreamDigest::~StreamDigest() { SideThread::give_back(side_); }

crypto::Sha256& StreamDigest::state() {
  if (!digest_) digest_ = std::make_unique<crypto::Sha256>();
  return *digest_;
}

void StreamDigest::settle() noexcept {
  if (side_) side_->wait();
}

void StreamDigest::expect(std::uint64_t coming) {
  if (coming >= kStreamSideThreadMin && !side_ && !no_side_) {
    side_ = SideThread::lend();
    no_side_ = !side_;
  }
}

void StreamDigest::update(ByteView bytes) {
  expect(bytes.size());
  auto* into = &state();
  if (side_) {
    side_->post([into, bytes] { into->update(bytes); });
    return;
  }
  into->update(bytes);
}

crypto::Sha256 StreamDigest::saved() {
  settle();
  return state();
}

void StreamDigest::restore(crypto::Sha256 saved) {
  settle();
  state() = std::move(saved);
}

Digest32 StreamDigest::finish() {
  settle();
  return state().finish();
}

std::uint64_t stream_padded_size(std::uint64_t length) {
  if (length > kStreamChunkSize) return (length + kStreamLargeStep - 1) / kStreamLargeStep * kStreamLargeStep;
  std::uint64_t padded = 512;
  while (padded < length) padded += padded / 2;
  return padded;
}

Bytes stream_chunk_aad(std::string_view id, std::string_view filename, std::string_view mime, std::uint64_t index,
                       std::uint64_t count) {
  ByteWriter w;
  for (auto part : {id, filename, mime}) w.framed_text(part);
  return w.u64_be(index).u64_be(count).finish();
}

std::expected<std::uint64_t, ProtocolError> stream_sealed_size(std::uint64_t size, std::uint64_t chunk_size) {
  if (size > kMaxAttachmentSize) return std::unexpected(ProtocolError::attachment_too_large(size, kMaxAttachmentSize));
  if (chunk_size == 0) return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  auto padded = stream_padded_size(size);
  return padded + 16 * chunks_for(padded, chunk_size);
}

std::expected<StreamSealer, ProtocolError> stream_seal_start(std::string_view id, std::string_view filename,
                                                             std::string_view mime, std::uint64_t declared_size,
                                                             RandomSource& rng) {
  if (declared_size > kMaxAttachmentSize) {
    return std::unexpected(ProtocolError::attachment_too_large(declared_size, kMaxAttachmentSize));
  }
  StreamSealer sealer;
  sealer.names_ = names_of(id, filename, mime);
  rng.fill(sealer.key_.mut());
  sealer.declared_ = declared_size;
  sealer.chunk_count_ = chunks_for(stream_padded_size(declared_size), kStreamChunkSize);
  // Never grown past this, so that what the side thread hashes from it stays in place.
  sealer.buffer_.reserve(std::min<std::uint64_t>(stream_padded_size(declared_size), kStreamChunkSize));
  // Taken by the stream's length: a stream written in small pieces hashes them beside the
  // sealing as well, on a thread lent for the stream.
  sealer.digest_.expect(declared_size);
  return sealer;
}

Bytes StreamSealer::seal_stream_chunk() {
  auto sealed = seal_next(buffer_);
  digest_.settle();
  buffer_.clear();
  return sealed;
}

Bytes StreamSealer::seal_next(ByteView chunk) {
  auto sealed = crypto::aead_seal(key_.expose(), chunk_nonce(next_index_), chunk_aad(names_, next_index_, chunk_count_),
                                  chunk);
  ++next_index_;
  return sealed;
}

std::expected<std::vector<Bytes>, ProtocolError> stream_seal_write(StreamSealer& sealer, ByteView bytes) {
  if (bytes.size() > sealer.declared_ - sealer.written_) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  sealer.written_ += bytes.size();
  std::vector<Bytes> chunks;
  bool hashing_callers_bytes = false;
  // Whole chunks are sealed where they stand; the buffer never holds more than one chunk.
  while (!bytes.empty()) {
    if (sealer.buffer_.empty() && bytes.size() >= kStreamChunkSize) {
      auto chunk = bytes.first(kStreamChunkSize);
      sealer.digest_.update(chunk);
      hashing_callers_bytes = true;
      chunks.push_back(sealer.seal_next(chunk));
      bytes = bytes.subspan(kStreamChunkSize);
      continue;
    }
    auto take = std::min<std::size_t>(bytes.size(), kStreamChunkSize - sealer.buffer_.size());
    const auto from = sealer.buffer_.size();
    append_in_steps(sealer.buffer_, bytes.first(take));
    // Hashed from the buffer, which holds them until their chunk is sealed: the write need not
    // wait for their hash.
    sealer.digest_.update(ByteView(sealer.buffer_).subspan(from, take));
    bytes = bytes.subspan(take);
    if (sealer.buffer_.size() == kStreamChunkSize) chunks.push_back(sealer.seal_stream_chunk());
  }
  // The hash must not outlive the caller's bytes.
  if (hashing_callers_bytes) sealer.digest_.settle();
  return chunks;
}

std::expected<StreamSealEnd, ProtocolError> stream_seal_finish(StreamSealer sealer) {
  if (sealer.written_ != sealer.declared_) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  StreamSealEnd end;
  // The padding goes past what the side thread may still be reading, into room reserved at the
  // start: the buffer never moves.
  auto padded = stream_padded_size(sealer.declared_);
  auto consumed = [&] { return sealer.next_index_ * kStreamChunkSize + sealer.buffer_.size(); };
  while (consumed() < padded) {
    auto room = kStreamChunkSize - sealer.buffer_.size();
    auto zeros = std::min<std::uint64_t>(room, padded - consumed());
    sealer.buffer_.resize(sealer.buffer_.size() + zeros, 0);
    if (sealer.buffer_.size() == kStreamChunkSize) end.chunks.push_back(sealer.seal_stream_chunk());
  }
  if (!sealer.buffer_.empty()) end.chunks.push_back(sealer.seal_stream_chunk());
  end.plaintext_digest = sealer.digest_.finish();
  return end;
}

std::expected<StreamOpener, ProtocolError> stream_open_start(SecretKey32& key, std::string_view id,
                                                             std::string_view filename, std::string_view mime,
                                                             std::uint64_t declared_size,
                                                             const Digest32& expected_digest,
                                                             std::uint64_t chunk_size) {
  SecretKey32 own = std::move(key);
  QV_TRY_VOID(check_stream_limits(declared_size, chunk_size));
  StreamOpener opener;
  opener.names_ = names_of(id, filename, mime);
  opener.key_ = std::move(own);
  opener.chunk_count_ = chunks_for(stream_padded_size(declared_size), chunk_size);
  opener.due_ = declared_size;
  opener.expected_digest_ = expected_digest;
  return opener;
}

std::expected<Bytes, ProtocolError> stream_open_next_chunk(StreamOpener& opener, ByteView sealed_chunk) {
  if (opener.next_index_ == opener.chunk_count_) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  // The chunk is hashed while it is decrypted and authenticated; the hash is taken back
  // when the chunk does not open.
  const std::uint64_t length = sealed_chunk.size() > crypto::kAeadTagSize ? sealed_chunk.size() - crypto::kAeadTagSize : 0;
  const auto share = std::min<std::uint64_t>(opener.due_, length);
  auto before = opener.digest_.saved();
  opener.digest_.expect(share);
  Bytes plaintext(length);
  std::uint64_t hashed = 0;
  auto opened = crypto::aead_open_in_pieces(
      opener.key_.expose(), chunk_nonce(opener.next_index_),
      chunk_aad(opener.names_, opener.next_index_, opener.chunk_count_), sealed_chunk, plaintext, kOpenedPiece,
      [&](ByteView piece) {
        const auto take = std::min<std::uint64_t>(piece.size(), share - hashed);
        if (take != 0) opener.digest_.update(piece.first(take));
        hashed += take;
      });
  if (!opened) {
    opener.digest_.restore(std::move(before));
    secure_wipe(plaintext.data(), plaintext.size());
    return std::unexpected(ProtocolError(opened.error()));
  }
  // The caller owns the plaintext from here.
  opener.digest_.settle();
  ++opener.next_index_;
  opener.due_ -= share;
  plaintext.resize(share);
  return plaintext;
}

std::expected<void, ProtocolError> stream_open_finish(StreamOpener& opener) {
  if (opener.next_index_ != opener.chunk_count_ || opener.due_ != 0 ||
      !equal_ct(opener.digest_.finish(), opener.expected_digest_)) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  return {};
}

std::expected<StreamChunkChecker, ProtocolError> stream_chunk_checker(const SecretKey32& key, std::string_view id,
                                                                      std::string_view filename,
                                                                      std::string_view mime,
                                                                      std::uint64_t declared_size,
                                                                      std::uint64_t chunk_size) {
  QV_TRY_VOID(check_stream_limits(declared_size, chunk_size));
  StreamChunkChecker checker;
  checker.names_ = names_of(id, filename, mime);
  checker.key_ = key;
  checker.chunk_size_ = chunk_size;
  auto padded = stream_padded_size(declared_size);
  checker.chunk_count_ = chunks_for(padded, chunk_size);
  checker.sealed_length_ = padded + 16 * checker.chunk_count_;
  return checker;
}

std::expected<void, ProtocolError> stream_open_chunk_at(const StreamChunkChecker& checker, std::uint64_t index,
                                                        ByteView sealed_chunk) {
  if (index >= checker.chunk_count_) return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  auto stride = checker.chunk_size_ + 16;
  // index < chunk count keeps the product far below 2^64, but it saturates all the same.
  auto offset = index > std::numeric_limits<std::uint64_t>::max() / stride ? std::numeric_limits<std::uint64_t>::max()
                                                                            : index * stride;
  auto expected_length = std::min(checker.sealed_length_ > offset ? checker.sealed_length_ - offset : 0, stride);
  if (sealed_chunk.size() != expected_length) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  QV_TRY(auto plaintext, open_chunk(checker.key_, checker.names_, index, checker.chunk_count_, sealed_chunk));
  secure_wipe(plaintext.data(), plaintext.size());
  return {};
}

}  // namespace qv::protocol
