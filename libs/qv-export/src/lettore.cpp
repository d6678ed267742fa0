/*
 * Reads an archive from memory or from a file, one frame at a time. Opening runs start, which
 * checks the signature, decodes the header and settles the key; next then returns the frames in
 * order, opening them with a running counter if there is a key. The closing frame is not handed
 * out: its count and padding are checked, and from then on next returns an empty optional. An
 * archive is complete only once that has happened, so a caller that stops earlier does not know
 * whether the end is missing.
 */
#include "qv/export/lettore.hpp"

#include <algorithm>
#include <cerrno>

namespace qv::esportazione {

namespace {

// Falls back to EIO when errno was not set, so the code built here never reads as success. Callers
// clear errno before the operation, or an older value would be reported.
std::error_code stream_error() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

}  // namespace

// Parses hexadecimal in either case with an optional leading plus: "1f" gives 1 * 16 + 15 = 31. An
// empty text or a lone "+" gives nullopt. The test before the shift refuses a value whose top four
// bits are in use, so sixteen "f" still fit and a seventeenth does not.
std::optional<std::uint64_t> padding_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::expected<ExportReader, ExportError> ExportReader::open(ByteView archive,
                                                            std::optional<std::string_view> passphrase,
                                                            const DerivaChiave& derive) {
  ExportReader reader;
  reader.memoria_.emplace(archive);
  if (auto started = reader.start(passphrase, derive); !started) return std::unexpected(std::move(started).error());
  return reader;
}

std::expected<ExportReader, ExportError> ExportReader::open_file(const std::filesystem::path& archive,
                                                                 std::optional<std::string_view> passphrase,
                                                                 const DerivaChiave& derive) {
  ExportReader reader;
  errno = 0;
  reader.file_.reset(std::fopen(archive.c_str(), "rb"));
  if (!reader.file_) return std::unexpected(ExportError::io_error(stream_error()));
  if (auto started = reader.start(passphrase, derive); !started) return std::unexpected(std::move(started).error());
  return reader;
}

std::uint64_t ExportReader::position() const {
  if (memoria_) return memoria_->position();
  const long at = std::ftell(file_.get());
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

// Fewer bytes than asked for means the end of the input, not an error; callers decide what a short
// read means. In memory the request is cut to what remains, so take gets no more than there is.
std::expected<std::size_t, ExportError> ExportReader::read_some(std::span<std::uint8_t> out) {
  if (memoria_) {
    const std::size_t n = std::min(out.size(), memoria_->remaining());
    auto bytes = memoria_->take(n);
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return n;
  }
  errno = 0;
  const std::size_t n = std::fread(out.data(), 1, out.size(), file_.get());
  if (n < out.size() && std::ferror(file_.get())) return std::unexpected(ExportError::io_error(stream_error()));
  return n;
}

// An empty optional means no further frame. Both callers treat it as a truncated archive, because
// at those points one must follow.
std::expected<std::optional<ByteView>, ExportError> ExportReader::read_frame() {
  if (memoria_) return export_read_frame(*memoria_);
  return export_read_frame(file_.get(), letto_);
}

std::expected<void, ExportError> ExportReader::start(std::optional<std::string_view> passphrase,
                                                     const DerivaChiave& derive) {
  std::array<std::uint8_t, kMagia.size()> magic{};
  auto got = read_some(magic);
  if (!got) return std::unexpected(std::move(got).error());
  if (*got < magic.size()) {
    // A file that stops inside a matching signature is a cut archive; an empty file, or one with
    // other bytes, is no archive at all.
    const bool cut = *got > 0 && std::equal(magic.begin(), magic.begin() + *got, kMagia.begin());
    if (cut) return std::unexpected(ExportError::truncated("la firma iniziale e tagliata"));
    return std::unexpected(ExportError::not_an_artefact());
  }
  if (magic != kMagia) return std::unexpected(ExportError::not_an_artefact());
  auto frame = read_frame();
  if (!frame) return std::unexpected(std::move(frame).error());
  if (!*frame) return std::unexpected(ExportError::truncated("la firma c'e ma l'intestazione no"));
  auto header = decode_header(**frame);
  if (!header) return std::unexpected(ExportError::undecodable(0, std::move(header).error()));
  header_ = std::move(*header);
  // With no key set, read_next takes the frames as clear. The counter is not touched here, so the
  // first frame after the header uses its starting value.
  auto key = apply_header_rules(header_, passphrase, derive);
  if (!key) return std::unexpected(std::move(key).error());
  key_ = std::move(*key);
  return {};
}

// The file variant reads the padding instead of seeking, since a seek past the end succeeds and
// would hide missing bytes. It goes in blocks: 100000 bytes are read as 65536 and then 34464.
std::expected<void, ExportError> ExportReader::skip_padding(std::uint64_t n) {
  constexpr std::string_view kRiempimentoCorto = "manca una parte del riempimento finale";
  if (memoria_) {
    if (memoria_->remaining() < n) return std::unexpected(ExportError::truncated(kRiempimentoCorto));
    memoria_->take(static_cast<std::size_t>(n));
    return {};
  }
  std::array<std::uint8_t, 65536> scarto{};
  while (n > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, scarto.size()));
    auto got = read_some(std::span(scarto.data(), step));
    if (!got) return std::unexpected(std::move(got).error());
    if (*got < step) return std::unexpected(ExportError::truncated(kRiempimentoCorto));
    n -= step;
  }
  return {};
}

std::expected<std::optional<Frame>, ExportError> ExportReader::next() {
  // The frame is decoded in the place it is handed back from, not moved there through each
  // layer. It starts as the smallest kind, since making a kind zeroes its whole size first.
  std::expected<std::optional<Frame>, ExportError> out(std::in_place, std::in_place, std::in_place_type<End>);
  if (auto read = read_next(*out); !read) out = std::unexpected(std::move(read).error());
  return out;
}

// Expects out to hold a Frame on entry, as decoding writes into it. Empties it when the archive is
// complete.
std::expected<void, ExportError> ExportReader::read_next(std::optional<Frame>& out) {
  if (complete_) {
    out.reset();
    return {};
  }
  auto bytes = read_frame();
  if (!bytes) return std::unexpected(std::move(bytes).error());
  if (!*bytes) return std::unexpected(ExportError::truncated("manca il frame di chiusura"));
  ByteView item = **bytes;
  if (key_) {
    // The counter moves on only after a frame has opened, in step with the writer's, so frames
    // must be read in the order they were sealed.
    if (auto opened = open_frame_into(*key_, counter_, item, chiaro_); !opened)
      return std::unexpected(std::move(opened).error());
    ++counter_;
    item = chiaro_;
  }
  Frame& frame = *out;
  auto decoded = decode_frame_into(item, frame);
  // The frame's clear bytes live on in its record alone.
  if (key_) secure_wipe(chiaro_.data(), chiaro_.size());
  else if (!memoria_) secure_wipe(letto_.data(), letto_.size());
  // Looked at only after the wipe, so a frame that fails to decode leaves no clear bytes in the
  // buffers either. For a clear archive in memory nothing is wiped, as the bytes belong to the
  // caller.
  if (!decoded) return std::unexpected(ExportError::undecodable(frames_read_, std::move(decoded).error()));
  if (auto admitted = admit_frame(frame, header_.purpose, header_.version); !admitted)
    return std::unexpected(std::move(admitted).error());
  if (const auto* end = std::get_if<End>(&frame)) {
    // The count leaves out the header and the closing frame itself: three records are closed by a
    // count of 3. Whole frames missing in the middle or before the end show up here.
    if (end->frame_count != frames_read_)
      return std::unexpected(ExportError::truncated("il conteggio finale non corrisponde ai frame letti"));
    if (!end->riempimento.empty()) {
      auto n = padding_length(end->riempimento);
      if (!n) return std::unexpected(ExportError::undecodable(end->frame_count, "riempimento illeggibile"));
      if (auto skipped = skip_padding(*n); !skipped) return std::unexpected(std::move(skipped).error());
    }
    complete_ = true;
    out.reset();
    return {};
  }
  ++frames_read_;
  return {};
}

}  // namespace qv::esportazione
