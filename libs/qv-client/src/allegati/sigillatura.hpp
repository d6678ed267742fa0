#pragma once
// A source sealed chunk by chunk: each call gives the next sealed chunk, so that a whole file
// is never in memory. A sealing that starts again under the same key gives the same bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "allegati/caricamento.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client {

[[nodiscard]] std::expected<std::uint64_t, ClientError> upload_source_len(const UploadSource& source);

class SorgenteSigillata {
 public:
  [[nodiscard]] static std::expected<SorgenteSigillata, ClientError> apri(const UploadSource& source, const SecretKey32& chiave,
                                                            const std::string& id, const std::string& filename,
                                                            const std::string& mime, std::uint64_t size);
  SorgenteSigillata(SorgenteSigillata&&) noexcept;
  SorgenteSigillata& operator=(SorgenteSigillata&&) noexcept;
  ~SorgenteSigillata();

  // The next sealed chunk; none once the stream has ended.
  [[nodiscard]] std::expected<std::optional<Bytes>, ClientError> prossimo();
  // Once the stream has ended.
  const Digest32& digest() const { return digest_; }

 private:
  SorgenteSigillata() = default;
  [[nodiscard]] std::expected<std::size_t, ClientError> leggi(std::span<std::uint8_t> buffer);

  const UploadSource* source_ = nullptr;
  int fd_ = -1;
  std::uint64_t letti_ = 0;
  std::optional<protocol::StreamSealer> sigillo_;
  std::vector<Bytes> pronti_;
  std::size_t dato_ = 0;
  bool finito_ = false;
  Digest32 digest_{};
  std::string filename_;
  std::uint64_t size_ = 0;
};

}  // namespace qv::client
