#pragma once
// The archive's CBOR: heads are tokenized and written by libcbor, everything above a head
// (nesting, chunks, the depth limit, what a value may be) is ours. Nothing is allocated from
// a count the input declares: strings are taken only once their bytes are there, and
// containers grow as their items are read.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::esportazione::cbor {

// Levels of nesting a reader enters, tags counted as levels.
inline constexpr std::size_t kProfonditaMassima = 256;
// Longest field or kind name; a longer byte string given as a record reads as its bytes.
inline constexpr std::size_t kNomeMassimo = 4096;

enum class Tipo : std::uint8_t {
  Unsigned,
  Negative,  // the value is -1 - `valore`
  Bytes,
  BytesIndef,
  Text,
  TextIndef,
  Array,
  ArrayIndef,
  Map,
  MapIndef,
  Tag,
  Float,
  Bool,
  Null,
  Undefined,
  Break,
};

// One head; a definite string carries its bytes, which point into the reader's input.
struct Token {
  Tipo tipo = Tipo::Null;
  // Integers, lengths and counts, the tag's number; 1 or 0 for a boolean.
  std::uint64_t valore = 0;
  double reale = 0;
  ByteView dati{};
};

// What was found, as a decoding error names it: "integer `7`", "string", "map" ...
std::string describe(const Token& token);

using ReadResult = std::expected<void, std::string>;

class Lettore {
 public:
  explicit Lettore(ByteView item) : input_(item) {}

  std::size_t position() const { return at_; }
  // The next head; the `_into` forms write it into `out`, the reader's hot path.
  std::expected<Token, std::string> next();
  ReadResult next_into(Token& out);
  // The next head skipping the tags in front of it, each a level; `ultimo_tag` gets the
  // last one's number. The levels are left when the caller restores `livello`.
  std::expected<Token, std::string> head(std::optional<std::uint64_t>* ultimo_tag = nullptr);
  ReadResult head_into(Token& out, std::optional<std::uint64_t>* ultimo_tag = nullptr);
  // Whether the next head is a break, without taking it.
  std::expected<bool, std::string> at_break();

  // Enters one container or tag; fails past the depth limit.
  ReadResult enter() {
    if (++livello_ > kProfonditaMassima) return std::unexpected(too_deep());
    return {};
  }
  std::size_t livello() const { return livello_; }
  void restore(std::size_t livello) { livello_ = livello; }

  // Reads the rest of the item that `first` (not a tag) began and discards it.
  ReadResult skip(const Token& first);
  // The whole text of a text head, its chunks joined; checked as UTF-8.
  std::expected<std::string, std::string> text(const Token& first);
  // The same into `out`, emptied first, so that a record's member takes it without a copy;
  // a SecretString for text that wipes itself.
  ReadResult text_into(const Token& first, std::string& out);
  ReadResult text_into(const Token& first, SecretString& out);
  // The whole bytes of a byte-string head, chunks joined.
  std::expected<Bytes, std::string> bytes(const Token& first);

 private:
  static std::string too_deep();
  template <typename Out>
  ReadResult join_chunks(const Token& first, Tipo chunk, Out& out);
  template <typename Out>
  ReadResult join_text(const Token& first, Out& out);

  // The item and the position in it: libcbor is given what is left and reads within it.
  ByteView input_;
  std::size_t at_ = 0;
  std::size_t livello_ = 0;
};

// Shortest heads, definite lengths.
template <typename Buffer>
class BasicScrittore {
 public:
  BasicScrittore() = default;
  // Writes after what `out` holds, in its room.
  explicit BasicScrittore(Buffer out) : out_(std::move(out)) {}
  BasicScrittore& unsigned_int(std::uint64_t v);
  BasicScrittore& text(std::string_view v);
  BasicScrittore& bytes(ByteView v);
  BasicScrittore& array(std::size_t n);
  BasicScrittore& map(std::size_t n);
  BasicScrittore& boolean(bool v);
  BasicScrittore& null();

  const Buffer& view() const { return out_; }
  Buffer finish() { return std::move(out_); }

 private:
  BasicScrittore& head(std::size_t (*encode)(std::uint64_t, unsigned char*, std::size_t), std::uint64_t v);
  void put(ByteView v);
  Buffer out_;
};

using Scrittore = BasicScrittore<Bytes>;
// For items that carry key material.
using ScrittoreSegreto = BasicScrittore<SecretBytes>;
extern template class BasicScrittore<Bytes>;
extern template class BasicScrittore<SecretBytes>;

}  // namespace qv::esportazione::cbor
