#pragma once
// Compact JSON output: no white space, texts with only the quotation mark, the backslash
// and the control characters escaped, integers in plain decimal, hex in lower case. The
// buffer wipes itself on growth and release, so records that hold keys leave no copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::protocol::json {

class Writer {
 public:
  // The order of an object's members: as written, or ascending by key with the last of a
  // repeated key kept, which is how a value in the parsed form holds them.
  enum class Order { AsWritten, ByKey };

  Writer() : Writer(Order::AsWritten) {}
  explicit Writer(Order order) : order_(order) { out_.reserve(128); }
  // Writes on after what `start` holds, in its buffer.
  Writer(Order order, SecretString start) : order_(order), out_(std::move(start)) {}

  void begin_object();
  // Before each member: the comma when it is not the first, the key and the colon.
  void key(std::string_view key);
  // The same for a key that needs no escape and is UTF-8 as it stands, as a record's field
  // names are: written without looking at its characters.
  void plain_key(std::string_view key);
  // In the key order, the object's members are put in order here.
  void end_object();
  void begin_array();
  // Before each element: the comma when it is not the first.
  void element();
  void end_array();

  // A text that is not well-formed UTF-8 is written with U+FFFD for each bad sequence, and
  // the first one is remembered.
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
  // An array of the bytes as numbers.
  void octets(ByteView bytes);
  // Text that is already JSON.
  void raw(std::string_view json) { out_ += json; }

  // Room for a text about to be written, so that a long one is not copied as it grows.
  void reserve(std::size_t size) { out_.reserve(size); }

  std::string_view text() const { return out_; }
  std::string take() { return std::string(out_); }
  SecretBytes take_secret() const { return secret_bytes_of(as_bytes(std::string_view(out_))); }
  // The buffer itself, without a copy.
  SecretString release() && { return std::move(out_); }
  // Where the first text given that was not UTF-8 (which the reader would have refused) went
  // bad, in bytes from its start.
  std::optional<std::size_t> invalid_utf8_at() const { return invalid_utf8_at_; }

 private:
  // An object open in the key order: where its members start in the output, and each one's
  // key and start.
  struct OrderedMember {
    std::string key;
    std::size_t start;
  };
  struct KeyOrderedObject {
    std::size_t start;
    std::vector<OrderedMember> members;
  };
  void order_members();
  void member_starts(std::string_view key);
  void refuse_text(std::size_t opening, std::string_view text);

  Order order_;
  SecretString out_;
  // For each open object or array: whether it still has no member.
  std::vector<bool> empty_;
  std::vector<KeyOrderedObject> ordered_;
  std::optional<std::size_t> invalid_utf8_at_;
};

}  // namespace qv::protocol::json
