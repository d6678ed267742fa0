/*
 * Turns an upload source, either bytes in memory or a file, into a stream of sealed chunks.
 * Opening fixes the key, the metadata and the announced size; each later request reads and seals
 * just enough to have a chunk ready, and the end of the source closes the stream and yields the
 * plaintext digest. A source that no longer agrees with what was announced ends in an error saying
 * that it changed while leaving.
 */
#include "allegati/sigillatura.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

namespace {

constexpr std::size_t kLettura = 262'144;

// Hands the sealer back the key of the first sealing, so that every attempt seals the same bytes.
class ChiaveRipetuta final : public RandomSource {
 public:
  // Keeps a reference, so the key must outlive this object.
  explicit ChiaveRipetuta(const SecretKey32& chiave) : chiave_(chiave) {}
  void fill(std::span<std::uint8_t> out) override {
    const auto k = chiave_.expose();
    // Copies at most the key's length: a request for 32 bytes or fewer is filled, while in a
    // longer one the bytes past the key stay as they were.
    std::memcpy(out.data(), k.data(), std::min(out.size(), k.size()));
  }

 private:
  const SecretKey32& chiave_;
};

// An upload reads a regular file, as it stands at its own name: a link put there is not followed,
// and a FIFO or a device, whose reading could wait for ever or never end, is not read.
ClientError not_a_file(const std::filesystem::path& path) {
  return errore<Codice::backup>("«" + path.string() + "» non e' un file");
}

ClientError cambiato(const std::string& filename, std::uint64_t size) {
  return errore<Codice::allegato_cambiato_mentre_partiva>(filename, size);
}

}  // namespace

// Moves plaintext into wiping storage: the bytes are copied, then the caller's buffer is
// overwritten and emptied, in that order, so that no readable copy stays behind in it.
SecretBytes memory_source(Bytes&& bytes) {
  SecretBytes out(bytes.begin(), bytes.end());
  secure_wipe(bytes.data(), bytes.size());
  bytes.clear();
  return out;
}

std::expected<std::uint64_t, ClientError> upload_source_len(const UploadSource& source) {
  if (const auto* bytes = std::get_if<SecretBytes>(&source)) return bytes->size();
  const auto& path = std::get<std::filesystem::path>(source);
  struct stat st {};
  // lstat describes the name itself, so a symbolic link fails the regular file test instead of
  // giving its target's size.
  if (::lstat(path.c_str(), &st) != 0) {
    return std::unexpected(errore<Codice::backup>("«" + path.string() + "» non si legge: " + std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_file(path));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<SorgenteSigillata, ClientError> SorgenteSigillata::apri(const UploadSource& source,
                                                                      const SecretKey32& chiave, const std::string& id,
                                                                      const std::string& filename,
                                                                      const std::string& mime, std::uint64_t size) {
  ChiaveRipetuta rng(chiave);
  auto sigillo = protocol::stream_seal_start(id, filename, mime, size, rng);
  if (!sigillo) return std::unexpected(client_error_from_protocol(sigillo.error()));
  SorgenteSigillata s;
  // Only the address is kept: the source must stay alive and in place for as long as this object
  // reads from it.
  s.source_ = &source;
  s.sigillo_.emplace(std::move(*sigillo));
  s.filename_ = filename;
  s.size_ = size;
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a
    // symbolic link fail.
    s.fd_ = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (s.fd_ < 0) {
      return std::unexpected(errore<Codice::backup>("«" + path->string() + "» non si apre: " + std::strerror(errno)));
    }
    struct stat st {};
    // Checked again on the open descriptor, because the name may have come to mean another file
    // since its length was taken. On failure the destructor of s closes the descriptor.
    if (::fstat(s.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(not_a_file(*path));
  }
  return s;
}

// The member defaults come first, so fd_ is -1 when the assignment runs and nothing is closed.
SorgenteSigillata::SorgenteSigillata(SorgenteSigillata&& o) noexcept { *this = std::move(o); }

SorgenteSigillata& SorgenteSigillata::operator=(SorgenteSigillata&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    source_ = o.source_;
    // The source object is left with -1, so its destructor does not close the descriptor now owned
    // here.
    fd_ = std::exchange(o.fd_, -1);
    letti_ = o.letti_;
    sigillo_ = std::move(o.sigillo_);
    pronti_ = std::move(o.pronti_);
    dato_ = o.dato_;
    finito_ = o.finito_;
    digest_ = o.digest_;
    filename_ = std::move(o.filename_);
    size_ = o.size_;
  }
  return *this;
}

SorgenteSigillata::~SorgenteSigillata() {
  if (fd_ >= 0) ::close(fd_);
}

// Fills the buffer with the next plaintext and returns the count; zero means the end for both
// kinds of source. A short read is normal, and the caller seals only the bytes counted.
std::expected<std::size_t, ClientError> SorgenteSigillata::leggi(std::span<std::uint8_t> buffer) {
  if (const auto* bytes = std::get_if<SecretBytes>(source_)) {
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes->size() - letti_);
    std::memcpy(buffer.data(), bytes->data() + letti_, n);
    letti_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) {
      letti_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return std::unexpected(errore<Codice::backup>(std::string("lettura interrotta: ") + std::strerror(errno)));
  }
}

std::expected<std::optional<Bytes>, ClientError> SorgenteSigillata::prossimo() {
  Bytes buffer;
  // One read may complete several chunks or none. With three ready, dato_ hands out 0, 1 and 2,
  // and the next call finds 3 >= 3 and reads again; with none, the loop keeps reading.
  while (dato_ >= pronti_.size()) {
    if (finito_) return std::nullopt;
    pronti_.clear();
    dato_ = 0;
    buffer.resize(kLettura);
    auto n = leggi(buffer);
    if (!n) return std::unexpected(std::move(n).error());
    // The sealer is consumed by finishing, so finito_ must be set to keep later calls from using
    // it. The closing may still yield chunks, which are handed out before the end is reported.
    if (*n == 0) {
      auto fine = protocol::stream_seal_finish(std::move(*sigillo_));
      sigillo_.reset();
      finito_ = true;
      if (!fine) return std::unexpected(cambiato(filename_, size_));
      digest_ = fine->plaintext_digest;
      pronti_ = std::move(fine->chunks);
    } else {
      auto chunks = protocol::stream_seal_write(*sigillo_, ByteView(buffer).first(*n));
      // The sealer was started with the announced size, so a refusal here is reported as a source
      // that changed.
      if (!chunks) return std::unexpected(cambiato(filename_, size_));
      pronti_ = std::move(*chunks);
    }
  }
  return std::move(pronti_[dato_++]);
}

}  // namespace qv::client
