#include "qv/protocol/messaggi/flusso.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"

namespace qv::protocol {
namespace {

constexpr std::uint64_t kLargeStep = 262144;
// Below this a second thread costs more than it saves.
constexpr std::size_t kBackgroundHashMin = 262144;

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

std::expected<Bytes, CryptoError> open_chunk(const SecretKey32& key, const StreamNames& names, std::uint64_t index,
                                             std::uint64_t count, ByteView sealed) {
  return crypto::aead_open(key.expose(), chunk_nonce(index),
                           stream_chunk_aad(names.id, names.filename, names.mime, index, count), sealed);
}

}  // namespace

// One piece at a time, handed over under the mutex; the hash itself runs unlocked.
class StreamDigest::Worker {
 public:
  Worker() : thread_([this] { run(); }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void hash(crypto::Sha256& into, ByteView piece) {
    {
      std::lock_guard lock(mutex_);
      into_ = &into;
      piece_ = piece;
      busy_ = true;
    }
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !busy_; });
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "morvane-digest");
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      into_->update(piece_);
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  crypto::Sha256* into_ = nullptr;
  ByteView piece_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

StreamDigest::StreamDigest() = default;

// The worker hashes into this object's own state: it is done before the state moves.
StreamDigest::StreamDigest(StreamDigest&& other) noexcept {
  other.settle();
  digest_ = std::move(other.digest_);
  held_ = std::move(other.held_);
  worker_ = std::move(other.worker_);
  no_worker_ = other.no_worker_;
}

StreamDigest& StreamDigest::operator=(StreamDigest&& other) noexcept {
  if (this != &other) {
    settle();
    other.settle();
    digest_ = std::move(other.digest_);
    held_ = std::move(other.held_);
    worker_ = std::move(other.worker_);
    no_worker_ = other.no_worker_;
  }
  return *this;
}

StreamDigest::~StreamDigest() { settle(); }

void StreamDigest::settle() noexcept {
  if (worker_) worker_->wait();
}

void StreamDigest::update(ByteView bytes) {
  settle();
  if (bytes.size() >= kBackgroundHashMin && !worker_ && !no_worker_) {
    try {
      worker_ = std::make_unique<Worker>();
    } catch (const std::system_error&) {
      no_worker_ = true;
    }
  }
  if (bytes.size() >= kBackgroundHashMin && worker_) {
    worker_->hash(digest_, bytes);
    return;
  }
  // Small, or no thread to be had: hash here.
  digest_.update(bytes);
}

void StreamDigest::update_copy(ByteView bytes) {
  settle();
  if (bytes.size() < kBackgroundHashMin) {
    digest_.update(bytes);
    return;
  }
  held_.assign(bytes.begin(), bytes.end());
  update(held_);
}

Digest32 StreamDigest::finish() {
  settle();
  return digest_.finish();
}

std::uint64_t stream_padded_size(std::uint64_t length) {
  if (length > kStreamChunkSize) return (length + kLargeStep - 1) / kLargeStep * kLargeStep;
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
  return sealer;
}

Bytes StreamSealer::seal_stream_chunk() {
  auto sealed = crypto::aead_seal(key_.expose(), chunk_nonce(next_index_),
                                  stream_chunk_aad(names_.id, names_.filename, names_.mime, next_index_, chunk_count_),
                                  buffer_);
  ++next_index_;
  buffer_.clear();
  return sealed;
}

std::expected<std::vector<Bytes>, ProtocolError> stream_seal_write(StreamSealer& sealer, ByteView bytes) {
  if (bytes.size() > sealer.declared_ - sealer.written_) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  sealer.written_ += bytes.size();
  // The caller's bytes stay in place for the whole call: hashed beside the sealing below.
  sealer.digest_.update(bytes);
  std::vector<Bytes> chunks;
  // The buffer never holds more than one chunk.
  while (!bytes.empty()) {
    auto take = std::min<std::size_t>(bytes.size(), kStreamChunkSize - sealer.buffer_.size());
    sealer.buffer_.insert(sealer.buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (sealer.buffer_.size() == kStreamChunkSize) chunks.push_back(sealer.seal_stream_chunk());
  }
  // The hash must not outlive the caller's bytes.
  sealer.digest_.settle();
  return chunks;
}

std::expected<StreamSealEnd, ProtocolError> stream_seal_finish(StreamSealer sealer) {
  if (sealer.written_ != sealer.declared_) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  StreamSealEnd end;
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
  QV_TRY(auto plaintext,
         open_chunk(opener.key_, opener.names_, opener.next_index_, opener.chunk_count_, sealed_chunk));
  ++opener.next_index_;
  auto share = std::min<std::uint64_t>(opener.due_, plaintext.size());
  opener.due_ -= share;
  plaintext.resize(share);
  opener.digest_.update_copy(plaintext);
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
