#pragma once
// Shared steps of the signed byte layouts.

#include <expected>
#include <string_view>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"

namespace qv::protocol {

// Separated layouts: a zero byte before each value.
class SeparatedTranscript {
 public:
  explicit SeparatedTranscript(std::string_view label) { out_.text(label); }

  SeparatedTranscript& separator() {
    out_.u8(0x00);
    return *this;
  }
  SeparatedTranscript& bytes(ByteView v) {
    out_.bytes(v);
    return *this;
  }
  SeparatedTranscript& u8(std::uint8_t v) {
    out_.u8(v);
    return *this;
  }
  SeparatedTranscript& u64(std::uint64_t v) {
    out_.u64_be(v);
    return *this;
  }
  // A text whose bytes are fixed by us (canonical addresses, our own hex).
  SeparatedTranscript& own_text(std::string_view v) {
    out_.text(v);
    return *this;
  }
  // A text that may come from elsewhere: refused when it holds the separator byte.
  [[nodiscard]] std::expected<void, TranscriptError> text(std::string_view campo, std::string_view v);

  Bytes finish() { return out_.finish(); }

 private:
  ByteWriter out_;
};

// Framed layouts: every part behind its 8-byte big-endian length.
class FramedTranscript {
 public:
  explicit FramedTranscript(std::string_view label) { part(as_bytes(label)); }

  FramedTranscript& part(ByteView v) {
    out_.framed(v);
    return *this;
  }
  FramedTranscript& text(std::string_view v) { return part(as_bytes(v)); }
  FramedTranscript& u64(std::uint64_t v);
  FramedTranscript& u8(std::uint8_t v) { return part(ByteView(&v, 1)); }

  Bytes finish() { return out_.finish(); }

 private:
  ByteWriter out_;
};

// Service layouts: the bare label, texts behind their lengths, bare numbers and names.
class ServiceTranscript {
 public:
  explicit ServiceTranscript(std::string_view label) { out_.text(label); }

  ServiceTranscript& part(ByteView v) {
    out_.framed(v);
    return *this;
  }
  ServiceTranscript& text(std::string_view v) { return part(as_bytes(v)); }
  ServiceTranscript& u64(std::uint64_t v) {
    out_.u64_be(v);
    return *this;
  }
  ServiceTranscript& name(std::string_view v) {
    out_.text(v);
    return *this;
  }
  ServiceTranscript& raw(ByteView v) {
    out_.bytes(v);
    return *this;
  }

  Bytes finish() { return out_.finish(); }

 private:
  ByteWriter out_;
};

}  // namespace qv::protocol
