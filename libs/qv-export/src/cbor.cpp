/*
 * Reads CBOR one item head at a time through libcbor's streaming decoder and writes it with
 * libcbor's encoders. When reading, a decoder callback fills one `Token`, `read_one` moves the
 * position past the bytes used, and the `Lettore` methods build on that to join strings, pass over
 * tags and skip whole items. String tokens are views into the input, which must outlive them.
 * Methods taking a `first` token expect the reader to stand just after it. When writing, a
 * container head carries only a count, and the caller must follow it with that many items or
 * pairs.
 */
#include "qv/export/cbor.hpp"

#include <cbor.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

namespace qv::esportazione::cbor {

namespace {

// Where libcbor's callbacks put the head they see, and whether they saw one.
struct Raccolta {
  Token& token;
  // Stays false when the decoder stops before calling a callback; `read_one` then does not trust
  // the token, which still holds its earlier contents.
  bool preso = false;
};

Raccolta& raccolta(void* context) { return *static_cast<Raccolta*>(context); }

void take(void* c, Tipo tipo, std::uint64_t valore) {
  auto& r = raccolta(c);
  r.token = Token{tipo, valore, 0, {}};
  r.preso = true;
}
// Keeps a view of the payload rather than a copy, and repeats its length in `valore`.
void take_string(void* c, Tipo tipo, const unsigned char* data, std::uint64_t length) {
  auto& r = raccolta(c);
  r.token = Token{tipo, length, 0, ByteView(data, length)};
  r.preso = true;
}
void take_float(void* c, double v) {
  auto& r = raccolta(c);
  r.token = Token{Tipo::Float, 0, v, {}};
  r.preso = true;
}

// libcbor calls through these pointers without testing them, so a kind left null would crash on
// the first item of that kind.
const cbor_callbacks kRaccoglitori = [] {
  cbor_callbacks c{};
  c.uint8 = [](void* x, std::uint8_t v) { take(x, Tipo::Unsigned, v); };
  c.uint16 = [](void* x, std::uint16_t v) { take(x, Tipo::Unsigned, v); };
  c.uint32 = [](void* x, std::uint32_t v) { take(x, Tipo::Unsigned, v); };
  c.uint64 = [](void* x, std::uint64_t v) { take(x, Tipo::Unsigned, v); };
  // CBOR stores a negative integer as n, meaning -1 - n, and the token keeps n as it is: -1
  // arrives as 0, -500 as 499. This way the whole 64-bit range fits in an unsigned field.
  c.negint8 = [](void* x, std::uint8_t v) { take(x, Tipo::Negative, v); };
  c.negint16 = [](void* x, std::uint16_t v) { take(x, Tipo::Negative, v); };
  c.negint32 = [](void* x, std::uint32_t v) { take(x, Tipo::Negative, v); };
  c.negint64 = [](void* x, std::uint64_t v) { take(x, Tipo::Negative, v); };
  // libcbor 0.8 names these two the other way round from what they carry.
  c.byte_string = [](void* x, const unsigned char* d, std::uint64_t n) { take_string(x, Tipo::Bytes, d, n); };
  c.byte_string_start = [](void* x) { take(x, Tipo::BytesIndef, 0); };
  c.string = [](void* x, const unsigned char* d, std::uint64_t n) { take_string(x, Tipo::Text, d, n); };
  c.string_start = [](void* x) { take(x, Tipo::TextIndef, 0); };
  c.array_start = [](void* x, std::uint64_t n) { take(x, Tipo::Array, n); };
  c.indef_array_start = [](void* x) { take(x, Tipo::ArrayIndef, 0); };
  c.map_start = [](void* x, std::uint64_t n) { take(x, Tipo::Map, n); };
  c.indef_map_start = [](void* x) { take(x, Tipo::MapIndef, 0); };
  c.tag = [](void* x, std::uint64_t v) { take(x, Tipo::Tag, v); };
  c.float2 = [](void* x, float v) { take_float(x, v); };
  c.float4 = [](void* x, float v) { take_float(x, v); };
  c.float8 = [](void* x, double v) { take_float(x, v); };
  c.undefined = [](void* x) { take(x, Tipo::Undefined, 0); };
  c.null = [](void* x) { take(x, Tipo::Null, 0); };
  c.boolean = [](void* x, bool v) { take(x, Tipo::Bool, v ? 1 : 0); };
  c.indef_break = [](void* x) { take(x, Tipo::Break, 0); };
  return c;
}();

bool valid_utf8(ByteView s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Most text is ASCII: eight bytes at a time while no byte has its high bit set.
    std::uint64_t eight = 0;
    // With fewer than eight bytes left the copy would run past the end, so the tail goes through
    // the byte-by-byte path.
    if (s.size() - i >= sizeof eight) {
      std::memcpy(&eight, s.data() + i, sizeof eight);
      // The mask tests the same bit in each of the eight bytes, so the machine's byte order does
      // not matter.
      if ((eight & 0x8080808080808080ULL) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    const std::uint8_t c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) in lead position, or a lead of 0xF8 and above, starts
      // no valid sequence.
      return false;
    }
    // The lead and its `n` continuation bytes must all be present: a two-byte lead as the last
    // byte leaves 1 <= 1 and is refused before `s[i + k]` reads past the end.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Smallest code point that needs each count of continuation bytes, to refuse overlong forms:
    // C0 80 decodes to 0, below the 0x80 required when `n` is 1. Surrogates and values above
    // 0x10FFFF fall to the other two tests, as F4 90 80 80 does, giving 0x110000.
    static constexpr std::array<std::uint32_t, 4> kMinimo{0, 0x80, 0x800, 0x10000};
    if (cp < kMinimo[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// `Finita` covers both an input that ends between items and one that ends inside an item;
// `Malformata` is for bytes that more input could not repair.
enum class Lettura : std::uint8_t { Letta, Finita, Malformata };

// One head at `at` into `out`, `at` moved past it; the error's text is made apart, off the hot path.
Lettura read_one(ByteView input, std::size_t& at, Token& out) {
  if (at >= input.size()) return Lettura::Finita;
  Raccolta r{out};
  const auto result = cbor_stream_decode(input.data() + at, input.size() - at, &kRaccoglitori, &r);
  // libcbor also asks for more data when a definite-length string's payload is incomplete, so a
  // string token that does get through covers its whole payload.
  if (result.status == CBOR_DECODER_NEDATA) return Lettura::Finita;
  if (result.status != CBOR_DECODER_FINISHED || !r.preso || result.read > input.size() - at)
    return Lettura::Malformata;
  // Moved only on success, so after a failure `at` still marks the start of the offending item,
  // which is the byte `reading_error` reports.
  at += result.read;
  return Lettura::Letta;
}

[[gnu::cold]] std::string reading_error(Lettura letta, std::size_t at) {
  if (letta == Lettura::Finita) return "unexpected end of input";
  return fmt::format("malformed item at byte {}", at);
}

// A tag counts as a container of exactly one item, so a long chain of tags uses up nesting levels
// just as nested arrays do.
bool is_container(Tipo t) {
  return t == Tipo::Array || t == Tipo::ArrayIndef || t == Tipo::Map || t == Tipo::MapIndef || t == Tipo::Tag;
}

}  // namespace

std::string describe(const Token& t) {
  switch (t.tipo) {
    case Tipo::Unsigned: return fmt::format("integer `{}`", t.valore);
    case Tipo::Negative:
      // Up to INT64_MAX the result fits a signed integer: the largest stored value gives -1 -
      // INT64_MAX, which is INT64_MIN.
      if (t.valore <= static_cast<std::uint64_t>(INT64_MAX))
        return fmt::format("integer `{}`", -1 - static_cast<std::int64_t>(t.valore));
      // Adding 1 to UINT64_MAX would wrap to 0, so this one value is spelled out. Below it the sum
      // is exact: a stored 2^63 prints as -9223372036854775809.
      if (t.valore == UINT64_MAX) return "integer `-18446744073709551616`";
      return fmt::format("integer `-{}`", t.valore + 1);
    case Tipo::Bytes:
    case Tipo::BytesIndef: return "bytes";
    case Tipo::Text:
    case Tipo::TextIndef: return "string";
    case Tipo::Array:
    case Tipo::ArrayIndef: return "array";
    case Tipo::Map:
    case Tipo::MapIndef: return "map";
    case Tipo::Tag: return "tag";
    case Tipo::Float: return fmt::format("floating point `{}`", t.reale);
    case Tipo::Bool: return t.valore ? "boolean `true`" : "boolean `false`";
    case Tipo::Null: return "null";
    case Tipo::Undefined: return "undefined";
    case Tipo::Break: return "break";
  }
  return {};
}

ReadResult Lettore::next_into(Token& out) {
  if (const Lettura letta = read_one(input_, at_, out); letta != Lettura::Letta)
    return std::unexpected(reading_error(letta, at_));
  return {};
}

std::expected<Token, std::string> Lettore::next() {
  Token token;
  if (auto read = next_into(token); !read) return std::unexpected(std::move(read).error());
  return token;
}

// Reads heads until one is not a tag, spending a nesting level on each tag through `enter()`;
// those levels are not given back here. `ultimo_tag` ends up with the innermost tag, so tags 1
// then 2 leave 2. It is not touched when there is no tag, so the caller must clear it beforehand.
ReadResult Lettore::head_into(Token& out, std::optional<std::uint64_t>* ultimo_tag) {
  while (true) {
    if (const Lettura letta = read_one(input_, at_, out); letta != Lettura::Letta)
      return std::unexpected(reading_error(letta, at_));
    if (out.tipo != Tipo::Tag) return {};
    if (auto entered = enter(); !entered) return entered;
    if (ultimo_tag) *ultimo_tag = out.valore;
  }
}

std::expected<Token, std::string> Lettore::head(std::optional<std::uint64_t>* ultimo_tag) {
  Token token;
  if (auto read = head_into(token, ultimo_tag); !read) return std::unexpected(std::move(read).error());
  return token;
}

// Looks ahead by reading a whole token and then putting the position back, on failure too. The end
// of the input is an error here, not a `false`.
std::expected<bool, std::string> Lettore::at_break() {
  const std::size_t at = at_;
  auto token = next();
  at_ = at;
  if (!token) return std::unexpected(std::move(token).error());
  return token->tipo == Tipo::Break;
}

std::string Lettore::too_deep() { return "recursion limit exceeded"; }

// Appends the payload of `first`, or of each chunk up to the break when `first` opens an
// indefinite-length string. Any `first` that is not `chunk` is taken as such an opening, so the
// caller must have checked its kind. `out` is not cleared here.
template <typename Out>
ReadResult Lettore::join_chunks(const Token& first, Tipo chunk, Out& out) {
  // A text's bytes go in as characters at once: inserted element by element from bytes, they
  // would pass through a temporary text first.
  const auto append = [&out](ByteView piece) {
    if constexpr (std::is_same_v<Out, Bytes>) {
      out.insert(out.end(), piece.begin(), piece.end());
    } else {
      out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
  };
  if (first.tipo == chunk) {
    append(first.dati);
    return {};
  }
  while (true) {
    auto token = next();
    if (!token) return std::unexpected(std::move(token).error());
    if (token->tipo == Tipo::Break) return {};
    // Chunks must be of definite length and of the same kind as the string: an indefinite string
    // nested inside another has a different `Tipo` and is refused here.
    if (token->tipo != chunk) return std::unexpected(std::string("invalid chunk in an indefinite-length string"));
    append(token->dati);
  }
}

template <typename Out>
ReadResult Lettore::join_text(const Token& first, Out& out) {
  out.clear();
  if (first.tipo == Tipo::Text) {
    // One piece, the common case: checked where it lies, then copied once.
    if (!valid_utf8(first.dati)) return std::unexpected(std::string("invalid UTF-8 in a text string"));
    out.assign(reinterpret_cast<const char*>(first.dati.data()), first.dati.size());
    return {};
  }
  if (auto joined = join_chunks(first, Tipo::Text, out); !joined) return joined;
  // Checked once all chunks are in `out`, so on failure `out` may still hold the rejected text,
  // whereas the one-piece path leaves it empty.
  if (!valid_utf8(as_bytes(std::string_view(out.data(), out.size()))))
    return std::unexpected(std::string("invalid UTF-8 in a text string"));
  return {};
}

std::expected<std::string, std::string> Lettore::text(const Token& first) {
  std::string out;
  if (auto read = join_text(first, out); !read) return std::unexpected(std::move(read).error());
  return out;
}

ReadResult Lettore::text_into(const Token& first, std::string& out) { return join_text(first, out); }

// The text is assembled directly in the secret string, without passing through a plain
// `std::string` on the way.
ReadResult Lettore::text_into(const Token& first, SecretString& out) { return join_text(first, out); }

std::expected<Bytes, std::string> Lettore::bytes(const Token& first) {
  Bytes out;
  if (auto joined = join_chunks(first, Tipo::Bytes, out); !joined) return std::unexpected(std::move(joined).error());
  return out;
}

// Walks past one whole item without recursion, keeping the open containers in a fixed array. For
// {"a": [1, 2]} the map starts with 2 items left; the key makes it 1 and the array's head 0; after
// 1 and 2 the array closes, then the map, and the walk ends. After an error the position and level
// stay where the walk stopped.
ReadResult Lettore::skip(const Token& first) {
  // What is left of each container entered here; an indefinite one ends at its break.
  struct Aperto {
    std::uint64_t resto;
    bool indefinito;
    bool mappa;
    std::uint64_t visti;
  };
  // The push below does not check the array's bound: it relies on `enter()` refusing a container
  // before the array is full.
  std::array<Aperto, kProfonditaMassima + 1> aperti{};
  std::size_t quanti = 0;
  const std::size_t livello = livello_;
  Token token = first;
  while (true) {
    // Catches a break passed in as `first`, and one met inside a definite-length container, where
    // it cannot close anything.
    if (token.tipo == Tipo::Break) return std::unexpected(std::string("unexpected break"));
    if (token.tipo == Tipo::BytesIndef || token.tipo == Tipo::TextIndef) {
      const Tipo chunk = token.tipo == Tipo::BytesIndef ? Tipo::Bytes : Tipo::Text;
      while (true) {
        auto piece = next();
        if (!piece) return std::unexpected(std::move(piece).error());
        if (piece->tipo == Tipo::Break) break;
        if (piece->tipo != chunk) return std::unexpected(std::string("invalid chunk in an indefinite-length string"));
      }
    } else if (is_container(token.tipo)) {
      if (auto entered = enter(); !entered) return entered;
      const bool indefinito = token.tipo == Tipo::ArrayIndef || token.tipo == Tipo::MapIndef;
      const bool mappa = token.tipo == Tipo::Map || token.tipo == Tipo::MapIndef;
      std::uint64_t resto = token.tipo == Tipo::Tag ? 1 : token.valore;
      // Pairs are two items; a count past 2^63 pairs can never be met anyway.
      if (mappa && !indefinito) resto = resto > UINT64_MAX / 2 ? UINT64_MAX : resto * 2;
      aperti[quanti++] = Aperto{resto, indefinito, mappa, 0};
    }
    // The next item, of the innermost container still open.
    while (true) {
      // One finished item can complete several containers at once, as the 1 in [[1]] does, so this
      // closes outward until one still expects items.
      while (quanti > 0 && !aperti[quanti - 1].indefinito && aperti[quanti - 1].resto == 0) {
        --quanti;
        --livello_;
      }
      if (quanti == 0) {
        livello_ = livello;
        return {};
      }
      auto& aperto = aperti[quanti - 1];
      auto item = next();
      if (!item) return std::unexpected(std::move(item).error());
      if (item->tipo == Tipo::Break && aperto.indefinito) {
        // A nested container adds only one to `visti`, through its head, so an odd number means
        // the last key has no value.
        if (aperto.mappa && aperto.visti % 2 != 0)
          return std::unexpected(std::string("a map ends between a key and its value"));
        --quanti;
        --livello_;
        // The parent was already charged for this container when its head was read, so it only
        // remains to see whether the parent is now complete.
        continue;
      }
      if (!aperto.indefinito) --aperto.resto;
      ++aperto.visti;
      token = *item;
      break;
    }
  }
}

// Nine bytes hold the longest CBOR head: one initial byte and an argument of up to eight. `encode`
// returns how many it used; an unsigned 500 takes three, 19 01 F4.
template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::head(std::size_t (*encode)(std::uint64_t, unsigned char*, std::size_t),
                                                      std::uint64_t v) {
  std::array<unsigned char, 9> buffer{};
  const std::size_t n = encode(v, buffer.data(), buffer.size());
  put(ByteView(buffer.data(), n));
  return *this;
}

// Heads and payloads both end up here, so this is the one place where the two buffer types are
// handled differently.
template <typename Buffer>
void BasicScrittore<Buffer>::put(ByteView v) {
  if constexpr (std::is_same_v<Buffer, SecretBytes>) {
    append_secret(out_, v);
  } else {
    out_.insert(out_.end(), v.begin(), v.end());
  }
}

template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::unsigned_int(std::uint64_t v) {
  return head(cbor_encode_uint, v);
}

// The length written is in bytes, not characters. The text is not checked for UTF-8 here, though
// `join_text` would refuse it on reading if invalid.
template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::text(std::string_view v) {
  head([](std::uint64_t n, unsigned char* b, std::size_t s) { return cbor_encode_string_start(n, b, s); }, v.size());
  put(as_bytes(v));
  return *this;
}

template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::bytes(ByteView v) {
  head([](std::uint64_t n, unsigned char* b, std::size_t s) { return cbor_encode_bytestring_start(n, b, s); },
       v.size());
  put(v);
  return *this;
}

template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::array(std::size_t n) {
  return head([](std::uint64_t k, unsigned char* b, std::size_t s) { return cbor_encode_array_start(k, b, s); }, n);
}

// `n` counts pairs, so 2 * `n` items must follow, each key before its value.
template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::map(std::size_t n) {
  return head([](std::uint64_t k, unsigned char* b, std::size_t s) { return cbor_encode_map_start(k, b, s); }, n);
}

template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::boolean(bool v) {
  return head([](std::uint64_t k, unsigned char* b, std::size_t s) { return cbor_encode_bool(k != 0, b, s); }, v);
}

template <typename Buffer>
BasicScrittore<Buffer>& BasicScrittore<Buffer>::null() {
  return head([](std::uint64_t, unsigned char* b, std::size_t s) { return cbor_encode_null(b, s); }, 0);
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiations named here; a new buffer type needs its own line.
template class BasicScrittore<Bytes>;
template class BasicScrittore<SecretBytes>;

}  // namespace qv::esportazione::cbor
