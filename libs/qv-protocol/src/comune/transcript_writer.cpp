/*
 * Refuses zero bytes in outside texts and frames numbers like any other part.
 */
#include "comune/transcript_writer.hpp"

namespace qv::protocol {

std::expected<void, TranscriptError> SeparatedTranscript::text(std::string_view campo, std::string_view v) {
  if (v.find('\0') != std::string_view::npos) return std::unexpected(TranscriptError{campo});
  out_.text(v);
  return {};
}

// The value 1 takes sixteen bytes: length 8, then 1.
FramedTranscript& FramedTranscript::u64(std::uint64_t v) {
  ByteWriter number;
  number.u64_be(v);
  return part(number.view());
}

}  // namespace qv::protocol
