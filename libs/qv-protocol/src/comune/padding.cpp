/*
 * Hides the exact length of a content by framing it as a big-endian length, the content, and zeros
 * up to a bucket size. The padding functions and the filler calculation share padding_bucket, so
 * they agree on sizes; unpad_body reads the length back.
 */
#include "qv/protocol/comune/padding.hpp"

#include "qv/crypto/cursor.hpp"

namespace qv::protocol {

namespace {

constexpr std::size_t kFirstBucket = 512;
constexpr std::size_t kGrowthLimit = 1'048'576;
constexpr std::size_t kLastGrownBucket = 1'134'991;
constexpr std::size_t kPaddingLargeStep = 262'144;

// Over the room at the start: the content's length; after the content: zeros to the bucket.
template <typename Buffer>
void write_header_and_zeros(Buffer& framed) {
  // Taken before the resize, which changes framed.size(). With a 4-byte header, 300 bytes of
  // content give 00 00 01 2C.
  const std::size_t content = framed.size() - kPaddingHeader;
  for (std::size_t i = 0; i < kPaddingHeader; ++i) {
    framed[i] = static_cast<typename Buffer::value_type>(content >> (8 * (kPaddingHeader - 1 - i)));
  }
  framed.resize(padding_bucket(framed.size()), 0);
}

}  // namespace

std::size_t padding_bucket(std::size_t needed) {
  // Beyond the last grown bucket, sizes round up to a multiple of the step: 1,134,992 becomes
  // 1,310,720. Below it they grow by half: 512, 768, 1152, 1728.
  if (needed > kLastGrownBucket) return (needed + kPaddingLargeStep - 1) / kPaddingLargeStep * kPaddingLargeStep;
  std::size_t bucket = kFirstBucket;
  while (bucket < needed && bucket < kGrowthLimit) bucket += bucket / 2;
  return bucket;
}

std::expected<Bytes, ProtocolError> pad_to_bucket(ByteView content) {
  if (content.size() > kMaxPaddedContent) return std::unexpected(ProtocolError::Kind::CorruptState);
  Bytes out;
  // Reserving the final size now means neither the insert nor the zero fill reallocates.
  out.reserve(padding_bucket(kPaddingHeader + content.size()));
  out.resize(kPaddingHeader);
  out.insert(out.end(), content.begin(), content.end());
  write_header_and_zeros(out);
  return out;
}

std::expected<void, ProtocolError> pad_in_place(SecretString& framed) {
  // The caller leaves header room at the front. Checking the size first keeps the subtraction from
  // wrapping.
  if (framed.size() < kPaddingHeader || framed.size() - kPaddingHeader > kMaxPaddedContent) {
    return std::unexpected(ProtocolError::Kind::CorruptState);
  }
  write_header_and_zeros(framed);
  return {};
}

// Gives the smallest filler that lifts the padded size to the first bucket not below target, or 0
// if it is already there. For content 100 and target 1000, e stops at 768 and the result is 665:
// 100 + 665 + 4 is 769, which lands in 1152.
std::size_t padding_filler_length(std::size_t content_length, std::size_t target) {
  std::size_t e = padding_bucket(content_length + 4);
  if (e >= target) return 0;
  while (padding_bucket(e + 1) < target) e = padding_bucket(e + 1);
  return e - content_length - 3;
}

std::expected<ByteView, ProtocolError> unpad_body(ByteView padded) {
  // A non-zero first byte means the body was never framed, so it is returned as it is.
  if (padded.empty() || padded[0] != 0) return padded;
  ByteReader r(padded);
  auto length = r.u32_be();
  if (!length) return std::unexpected(ProtocolError::Kind::CorruptState);
  auto content = r.take(*length);
  if (!content) return std::unexpected(ProtocolError::Kind::CorruptState);
  return *content;
}

}  // namespace qv::protocol
