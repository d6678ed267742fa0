#pragma once
// How each kind of value reads and writes. Codec<T> has
//   template <class R> static Result<T> read(R& source);   // R: TextReader or ValueReader
//   static void write(Writer& out, const T& value);
// Records, tagged enumerations and unit enumerations get theirs from their descriptions
// (record.hpp, enums.hpp); a member that needs another form than its type's names a codec of
// its own with json::with<C> (HexBytes, ChiaveHex, ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/json/text_reader.hpp"
#include "qv/protocol/json/value_reader.hpp"
#include "qv/protocol/json/writer.hpp"

namespace qv::protocol::json {

template <class T>
struct Codec;

// The codec of a large record, compiled once. The header that describes the record declares
//   template <> struct Codec<R> : DeclaredCodec<R> {};
//   extern template struct DeclaredCodec<R>;
// and one source file instantiates it from its description (declared.hpp), so the files that
// read or write the record call these functions instead of compiling its reader again.
template <class T>
struct DeclaredCodec {
  [[nodiscard]] static Result<T> read(TextReader& r);
  [[nodiscard]] static Result<T> read(ValueReader& r);
  static void write(Writer& w, const T& value);
};

// The kinds of a large tagged record, read in parts that compile in parallel. Its
// description names `static constexpr std::size_t parts`, its header declares
//   extern template struct DeclaredKinds<R, P>;   // for each part P
// and one source file per part instantiates it (declared.hpp).
template <class T, std::size_t Part>
struct DeclaredKinds {
  [[nodiscard]] static Result<T> read(std::size_t index, const Value& held);
};

template <>
struct Codec<bool> {
  template <class R>
  [[nodiscard]] static Result<bool> read(R& r) {
    return r.read_bool();
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  template <class R>
  [[nodiscard]] static Result<std::string> read(R& r) {
    return r.read_str("a string", [](std::string_view s) -> Result<std::string> { return std::string(s); });
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// The name of an integer type in the error texts: "u8", "u32", "i64" ...
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// A JSON integer within the type's range: out of range is an invalid value, a number with a
// fraction or an exponent an invalid type.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  [[nodiscard]] static Result<T> from_number(const Number& n) {
    constexpr auto name = integer_name<T>();
    if (const auto* u = std::get_if<std::uint64_t>(&n)) {
      if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(found::integer(*u), name));
      }
      return static_cast<T>(*u);
    }
    if (const auto* i = std::get_if<std::int64_t>(&n)) {
      if constexpr (std::is_unsigned_v<T>) {
        return std::unexpected(invalid_value(found::integer(*i), name));
      } else {
        if (*i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          return std::unexpected(invalid_value(found::integer(*i), name));
        }
        return static_cast<T>(*i);
      }
    }
    return std::unexpected(invalid_type(found::floating(std::get<double>(n)), name));
  }
  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    return r.read_number(integer_name<T>(), from_number);
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.signed_int(v);
    } else {
      w.unsigned_int(v);
    }
  }
};

// Any JSON number, integers included.
template <>
struct Codec<double> {
  [[nodiscard]] static Result<double> from_number(const Number& n) {
    return std::visit([](auto v) -> Result<double> { return static_cast<double>(v); }, n);
  }
  template <class R>
  [[nodiscard]] static Result<double> read(R& r) {
    return r.read_number("f64", from_number);
  }
  static void write(Writer& w, double v) { w.floating(v); }
};

// Why a UUID text does not read, after "UUID parsing failed: ".
JsonError uuid_error(std::string_view text);

template <>
struct Codec<Uuid> {
  template <class R>
  [[nodiscard]] static Result<Uuid> read(R& r) {
    return r.read_str("a formatted UUID string", [](std::string_view s) -> Result<Uuid> {
      if (auto id = Uuid::parse(s)) return *id;
      return std::unexpected(uuid_error(s));
    });
  }
  static void write(Writer& w, const Uuid& v) { w.string(v.text()); }
};

// null or a missing member is none.
template <class T>
struct Codec<std::optional<T>> {
  template <class R>
  [[nodiscard]] static Result<std::optional<T>> read(R& r) {
    auto null = r.take_null();
    if (!null) return std::unexpected(std::move(null).error());
    if (*null) return std::optional<T>{};
    auto v = Codec<T>::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>{std::move(*v)};
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

// A member with three states: left out (the outer none), null (the inner none), a value.
template <class T>
struct Codec<std::optional<std::optional<T>>> {
  template <class R>
  [[nodiscard]] static Result<std::optional<std::optional<T>>> read(R& r) {
    auto inner = Codec<std::optional<T>>::read(r);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<std::optional<T>>{std::move(*inner)};
  }
  static void write(Writer& w, const std::optional<std::optional<T>>& v) {
    if (v) {
      Codec<std::optional<T>>::write(w, *v);
    } else {
      w.null();
    }
  }
};

// Reads every element of an array with `read_one(reader)`, in order; the first error ends it.
template <class R, class F>
[[nodiscard]] Result<void> read_elements(R& r, std::string_view expected, F&& read_one) {
  return r.read_seq(expected, [&](auto& seq) -> Result<void> {
    for (;;) {
      auto more = seq.next(read_one);
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) return {};
    }
  });
}

// A type's own codec, naming the type as the member codecs do.
template <class T>
struct Typed : Codec<T> {
  using value_type = T;
};

// A list whose elements the codec C reads and writes.
template <class C>
struct ListWith {
  using value_type = std::vector<typename C::value_type>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    value_type out;
    if constexpr (std::is_same_v<C, Typed<std::uint8_t>> && requires { r.octets(); }) {
      if (const auto* octets = r.octets()) return value_type(octets->begin(), octets->end());
    }
    auto done = read_elements(r, "a sequence", [&](auto& element) -> Result<void> {
      auto v = C::read(element);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(std::move(done).error());
    return out;
  }
  static void write(Writer& w, const value_type& v) {
    if constexpr (std::is_same_v<C, Typed<std::uint8_t>>) {
      w.octets(v);
    } else {
      w.begin_array();
      for (const auto& e : v) {
        w.element();
        C::write(w, e);
      }
      w.end_array();
    }
  }
};

// A list; byte vectors too are arrays of numbers unless a member says hex.
template <class T>
struct Codec<std::vector<T>> : ListWith<Typed<T>> {};

// A set as an array; an element given twice is kept once, and the writer puts them in order.
template <class T>
struct Codec<std::set<T>> {
  template <class R>
  [[nodiscard]] static Result<std::set<T>> read(R& r) {
    std::set<T> out;
    auto done = read_elements(r, "a sequence", [&](auto& element) -> Result<void> {
      auto v = Codec<T>::read(element);
      if (!v) return std::unexpected(std::move(v).error());
      out.insert(std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(std::move(done).error());
    return out;
  }
  static void write(Writer& w, const std::set<T>& v) {
    w.begin_array();
    for (const auto& e : v) {
      w.element();
      Codec<T>::write(w, e);
    }
    w.end_array();
  }
};

// An optional member read and written by the codec C when present.
template <class C>
struct Nullable {
  using value_type = std::optional<typename C::value_type>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    auto null = r.take_null();
    if (!null) return std::unexpected(std::move(null).error());
    if (*null) return value_type{};
    auto v = C::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return value_type{std::move(*v)};
  }
  static void write(Writer& w, const value_type& v) {
    if (v) {
      C::write(w, *v);
    } else {
      w.null();
    }
  }
};

// A pair, as an array of its two values.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  template <class R>
  [[nodiscard]] static Result<std::pair<A, B>> read(R& r) {
    static constexpr std::string_view expected = "a tuple of size 2";
    return r.read_seq(expected, [](auto& seq) -> Result<std::pair<A, B>> {
      std::pair<A, B> out;
      auto first = seq.next([&](auto& element) -> Result<void> {
        auto v = Codec<A>::read(element);
        if (!v) return std::unexpected(std::move(v).error());
        out.first = std::move(*v);
        return {};
      });
      if (!first) return std::unexpected(std::move(first).error());
      if (!*first) return std::unexpected(invalid_length(0, expected));
      auto second = seq.next([&](auto& element) -> Result<void> {
        auto v = Codec<B>::read(element);
        if (!v) return std::unexpected(std::move(v).error());
        out.second = std::move(*v);
        return {};
      });
      if (!second) return std::unexpected(std::move(second).error());
      if (!*second) return std::unexpected(invalid_length(1, expected));
      return out;
    });
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    w.element();
    Codec<A>::write(w, v.first);
    w.element();
    Codec<B>::write(w, v.second);
    w.end_array();
  }
};

// A map ordered by key, its values read and written by the codec C; a key given twice
// keeps its later value.
template <class C>
struct MapWith {
  using value_type = std::map<std::string, typename C::value_type>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    return r.read_map("a map", [](auto& map) -> Result<value_type> {
      value_type out;
      for (;;) {
        auto key = map.next_key();
        if (!key) return std::unexpected(std::move(key).error());
        if (!*key) return out;
        std::string name(**key);
        auto v = map.value([](auto& vr) { return C::read(vr); });
        if (!v) return std::unexpected(std::move(v).error());
        out.insert_or_assign(std::move(name), std::move(*v));
      }
    });
  }
  static void write(Writer& w, const value_type& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      C::write(w, e);
    }
    w.end_object();
  }
};

template <class T>
struct Codec<std::map<std::string, T>> : MapWith<Typed<T>> {};

// A text member that never fails on its value: a string gives the text, anything else
// (null, a number, a list, an object) is read whole and gives none. Only malformed JSON fails.
struct LenientText {
  using value_type = std::optional<std::string>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    return r.read_text_or_skip();
  }
  static void write(Writer& w, const value_type& v) { Codec<value_type>::write(w, v); }
};

// A member that never fails on its value: one that the codec C does not read gives the value
// type's default (none for an optional), and the rest of the record still reads. Only
// malformed JSON fails.
template <class C>
struct Lenient {
  using value_type = typename C::value_type;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    return r.read_buffered([](const Value& held) -> Result<value_type> {
      ValueReader inner(held, ValueForm::Buffered);
      auto v = C::read(inner);
      if (!v) return value_type{};
      return std::move(*v);
    });
  }
  static void write(Writer& w, const value_type& v) { C::write(w, v); }
};

// A text literal usable as a template argument.
template <std::size_t N>
struct Text {
  char chars[N]{};
  constexpr Text(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// The hex decoder's texts: "Odd number of digits", "Invalid character 'c' at position n".
[[nodiscard]] Result<Bytes> decode_hex_text(std::string_view text);
[[nodiscard]] Result<SecretBytes> decode_hex_secret_text(std::string_view text);

// The text is taken whole before it is decoded, so a decoding error stands after the value.
template <class R, class F>
auto read_hex_text(R& r, F&& decode) -> std::invoke_result_t<F, std::string_view> {
  auto text = Codec<std::string>::read(r);
  if (!text) return std::unexpected(std::move(text).error());
  return decode(*text);
}

// Hex of exactly N bytes; `Wrong` is the text for any other decoded length.
template <std::size_t N, Text Wrong>
struct FixedHex {
  using value_type = std::array<std::uint8_t, N>;
  [[nodiscard]] static Result<value_type> from_text(std::string_view text) {
    auto bytes = decode_hex_text(text);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (bytes->size() != N) return std::unexpected(JsonError::data(std::string(Wrong.view())));
    value_type out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
  }
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    return read_hex_text(r, from_text);
  }
  static void write(Writer& w, const value_type& v) { w.hex(v); }
};

using Hex32 = FixedHex<32, "attesi 32 byte">;
using Hex64 = FixedHex<64, "attesi 64 byte">;
// The key reader of `Chiave` and of the key maps.
using ChiaveHex = FixedHex<32, "lunghezza errata">;
// The hash of a chain head carried in a message.
using HashHex = FixedHex<32, "hash lungo 32 byte">;
using ChiaveDiVicinanzaHex = FixedHex<32, "una chiave di vicinanza e' di 32 byte">;

// Keys, hashes and digests: hex of 32 bytes; signatures: hex of 64.
template <>
struct Codec<std::array<std::uint8_t, 32>> : Hex32 {};
template <>
struct Codec<std::array<std::uint8_t, 64>> : Hex64 {};

// A byte vector in hex, of any even length.
struct HexBytes {
  using value_type = Bytes;
  template <class R>
  [[nodiscard]] static Result<Bytes> read(R& r) {
    return read_hex_text(r, decode_hex_text);
  }
  static void write(Writer& w, const Bytes& v) { w.hex(v); }
};

// Exactly N bytes as an array of numbers.
template <std::size_t N>
struct ByteArray {
  using value_type = std::array<std::uint8_t, N>;
  static std::string expected() { return "an array of length " + std::to_string(N); }
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    const std::string exp = expected();
    return r.read_seq(exp, [&](auto& seq) -> Result<value_type> {
      value_type out{};
      for (std::size_t i = 0; i < N; ++i) {
        auto more = seq.next([&](auto& element) -> Result<void> {
          auto b = Codec<std::uint8_t>::read(element);
          if (!b) return std::unexpected(std::move(b).error());
          out[i] = *b;
          return {};
        });
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return std::unexpected(invalid_length(i, exp));
      }
      return out;
    });
  }
  static void write(Writer& w, const value_type& v) { w.octets(v); }
};

// A list of 32-byte hex values, taken whole as texts before any is decoded.
struct Hex32List {
  using value_type = std::vector<std::array<std::uint8_t, 32>>;
  template <class R>
  [[nodiscard]] static Result<value_type> read(R& r) {
    auto texts = Codec<std::vector<std::string>>::read(r);
    if (!texts) return std::unexpected(std::move(texts).error());
    value_type out;
    out.reserve(texts->size());
    for (const auto& t : *texts) {
      auto v = Hex32::from_text(t);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(*v);
    }
    return out;
  }
  static void write(Writer& w, const value_type& v) { Codec<value_type>::write(w, v); }
};

// A 64-byte signature from the source.
template <class R>
[[nodiscard]] Result<Sig64> deserialize_bytes64(R& r) {
  return Hex64::read(r);
}

// One element of a hash path, already read as text.
[[nodiscard]] inline Result<Key32> hex32_list_element(std::string_view text) { return Hex32::from_text(text); }

// Key material as text: read straight from the source into a buffer that wipes itself.
template <>
struct Codec<SecretString> {
  template <class R>
  [[nodiscard]] static Result<SecretString> read(R& r) {
    return r.read_str("a string", [](std::string_view s) -> Result<SecretString> { return SecretString(s); });
  }
  static void write(Writer& w, const SecretString& v) { w.string(v); }
};

// Secret bytes in hex, of any even length; the text is decoded where it lies.
struct SecretHexBytes {
  using value_type = SecretBytes;
  template <class R>
  [[nodiscard]] static Result<SecretBytes> read(R& r) {
    return r.read_str("a string", [](std::string_view s) { return decode_hex_secret_text(s); });
  }
  static void write(Writer& w, const SecretBytes& v) { w.hex(v); }
};

// A secret of exactly N bytes in hex; `Wrong` is the text for any other decoded length.
template <std::size_t N, Text Wrong>
struct SecretHex {
  using value_type = Secret<N>;
  template <class R>
  [[nodiscard]] static Result<Secret<N>> read(R& r) {
    return r.read_str("a string", [](std::string_view s) -> Result<Secret<N>> {
      auto bytes = decode_hex_secret_text(s);
      if (!bytes) return std::unexpected(std::move(bytes).error());
      if (bytes->size() != N) return std::unexpected(JsonError::data(std::string(Wrong.view())));
      return Secret<N>(std::span<const std::uint8_t, N>(bytes->data(), N));
    });
  }
  static void write(Writer& w, const Secret<N>& v) { w.hex(v.view()); }
};

using SecretHex32 = SecretHex<32, "attesi 32 byte">;

}  // namespace qv::protocol::json
