#pragma once
// Compact JSON output: no white space, texts with only the quotation mark, the backslash
// and the control characters escaped, integers in plain decimal, hex in lower case. The
// buffer wipes itself on growth and release, so records that hold keys leave no copies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::protocol::json {

class Writer {
 public:
  Writer() { out_.reserve(128); }

  void begin_object();
  // Before each member: the comma when it is not the first, the key and the colon.
  void key(std::string_view key);
  void end_object();
  void begin_array();
  // Before each element: the comma when it is not the first.
  void element();
  void end_array();

  void string(std::string_view text);
  void unsigned_int(std::uint64_t value);
  void signed_int(std::int64_t value);
  void boolean(bool value);
  // Shortest digits that read back the same, "45.0" for a whole number; null when not finite,
  // which JSON cannot hold.
  void floating(double value);
  void null() { out_ += "null"; }
  // A JSON string of two lower-case hex digits per byte.
  void hex(ByteView bytes);
  // Text that is already JSON.
  void raw(std::string_view json) { out_ += json; }

  std::string_view text() const { return out_; }
  std::string take() { return std::string(out_); }
  SecretBytes take_secret() const { return SecretBytes(out_.begin(), out_.end()); }

 private:
  SecretString out_;
  // For each open object or array: whether it still has no member.
  std::vector<bool> empty_;
};

}  // namespace qv::protocol::json
