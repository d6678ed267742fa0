#pragma once
// Attachments sealed as a stream of chunks: each chunk is sealed by itself under a nonce and
// associated data carrying its index and the chunk count, so that a stream is sealed while
// it is read and opened or verified chunk by chunk. A stream has no header: the reference
// carries what one would.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {

// Chunk size of every stream this client seals.
inline constexpr std::uint32_t kStreamChunkSize = 1048576;
// Chunk sizes accepted when opening or verifying (inclusive).
inline constexpr std::uint64_t kMinStreamChunkSize = 65536;
inline constexpr std::uint64_t kMaxStreamChunkSize = 67108864;

std::uint64_t stream_padded_size(std::uint64_t length);
Bytes stream_chunk_aad(std::string_view id, std::string_view filename, std::string_view mime, std::uint64_t index,
                       std::uint64_t count);
// The byte length of the sealed stream. A chunk size of zero, which only a malformed
// reference carries, is AttachmentMismatch.
[[nodiscard]] std::expected<std::uint64_t, ProtocolError> stream_sealed_size(std::uint64_t size, std::uint64_t chunk_size);

// The texts bound into every chunk's associated data.
struct StreamNames {
  std::string id;
  std::string filename;
  std::string mime;
};

class SideThread;

// The plaintext digest of a stream. A large piece is hashed on a second thread lent to the
// stream, so that its hash runs beside the sealing or opening of what follows; pieces are
// hashed in the order given.
class StreamDigest {
 public:
  StreamDigest();
  StreamDigest(StreamDigest&& other) noexcept;
  StreamDigest& operator=(StreamDigest&& other) noexcept;
  ~StreamDigest();

  // Readies the second thread for this many bytes to come, in pieces of any size.
  void expect(std::uint64_t coming);
  // The bytes must stay in place until settle() or finish().
  void update(ByteView bytes);
  // Waits for the pieces being hashed.
  void settle() noexcept;
  // The state so far, to be restored when the pieces given after it are to be forgotten.
  crypto::Sha256 saved();
  void restore(crypto::Sha256 saved);
  Digest32 finish();

 private:
  crypto::Sha256& state();

  // Held apart, so that the digest moves (a sealer into its finish) while the pieces handed
  // over are still being hashed into it; none once moved from, until used again.
  std::unique_ptr<crypto::Sha256> digest_;
  // Lent at the first large piece and given back at the end; none when no thread could be had.
  SideThread* side_ = nullptr;
  bool no_side_ = false;
};

struct StreamSealEnd {
  std::vector<Bytes> chunks;
  Digest32 plaintext_digest{};
};

class StreamSealer {
 public:
  // The content key, drawn by the sealer itself: a key never seals two streams under the
  // fixed chunk nonces. The caller writes it into the reference.
  const SecretKey32& key() const { return key_; }
  std::uint64_t chunk_count() const { return chunk_count_; }

 private:
  friend std::expected<StreamSealer, ProtocolError> stream_seal_start(std::string_view, std::string_view,
                                                                       std::string_view, std::uint64_t,
                                                                       RandomSource&);
  friend std::expected<std::vector<Bytes>, ProtocolError> stream_seal_write(StreamSealer&, ByteView);
  friend std::expected<StreamSealEnd, ProtocolError> stream_seal_finish(StreamSealer);
  StreamSealer() = default;
  Bytes seal_stream_chunk();
  Bytes seal_next(ByteView chunk);

  StreamNames names_;
  Bytes buffer_;
  SecretKey32 key_;
  std::uint64_t chunk_count_ = 0;
  std::uint64_t next_index_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t declared_ = 0;
  StreamDigest digest_;
};

[[nodiscard]] std::expected<StreamSealer, ProtocolError> stream_seal_start(std::string_view id, std::string_view filename,
                                                             std::string_view mime, std::uint64_t declared_size,
                                                             RandomSource& rng = system_random());
// The chunks completed by these bytes, possibly none. Past the declared size the sealer is
// left as it was.
[[nodiscard]] std::expected<std::vector<Bytes>, ProtocolError> stream_seal_write(StreamSealer& sealer, ByteView bytes);
// Consumes the sealer whether or not fewer bytes than declared were written.
[[nodiscard]] std::expected<StreamSealEnd, ProtocolError> stream_seal_finish(StreamSealer sealer);

class StreamOpener {
 private:
  friend std::expected<StreamOpener, ProtocolError> stream_open_start(SecretKey32&, std::string_view,
                                                                       std::string_view, std::string_view,
                                                                       std::uint64_t, const Digest32&, std::uint64_t);
  friend std::expected<Bytes, ProtocolError> stream_open_next_chunk(StreamOpener&, ByteView);
  friend std::expected<void, ProtocolError> stream_open_finish(StreamOpener&);
  StreamOpener() = default;

  StreamNames names_;
  SecretKey32 key_;
  std::uint64_t chunk_count_ = 0;
  std::uint64_t next_index_ = 0;
  std::uint64_t due_ = 0;
  StreamDigest digest_;
  Digest32 expected_digest_{};
};

// Wipes the caller's key on every path.
[[nodiscard]] std::expected<StreamOpener, ProtocolError> stream_open_start(SecretKey32& key, std::string_view id,
                                                             std::string_view filename, std::string_view mime,
                                                             std::uint64_t declared_size,
                                                             const Digest32& expected_digest,
                                                             std::uint64_t chunk_size);
// The chunk's share of the plaintext: the padding of the last chunks is cut off. A chunk
// that does not open leaves the opener where it was.
[[nodiscard]] std::expected<Bytes, ProtocolError> stream_open_next_chunk(StreamOpener& opener, ByteView sealed_chunk);
[[nodiscard]] std::expected<void, ProtocolError> stream_open_finish(StreamOpener& opener);

class StreamChunkChecker {
 private:
  friend std::expected<StreamChunkChecker, ProtocolError> stream_chunk_checker(const SecretKey32&, std::string_view,
                                                                               std::string_view, std::string_view,
                                                                               std::uint64_t, std::uint64_t);
  friend std::expected<void, ProtocolError> stream_open_chunk_at(const StreamChunkChecker&, std::uint64_t,
                                                                 ByteView);
  StreamChunkChecker() = default;

  StreamNames names_;
  SecretKey32 key_;
  std::uint64_t chunk_count_ = 0;
  std::uint64_t chunk_size_ = 0;
  std::uint64_t sealed_length_ = 0;
};

[[nodiscard]] std::expected<StreamChunkChecker, ProtocolError> stream_chunk_checker(const SecretKey32& key, std::string_view id,
                                                                      std::string_view filename,
                                                                      std::string_view mime,
                                                                      std::uint64_t declared_size,
                                                                      std::uint64_t chunk_size);
// Success says only that chunk `index` is authentic; its plaintext is wiped.
[[nodiscard]] std::expected<void, ProtocolError> stream_open_chunk_at(const StreamChunkChecker& checker, std::uint64_t index,
                                                        ByteView sealed_chunk);

}  // namespace qv::protocol
