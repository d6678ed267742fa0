#pragma once
// The TLS presentation language as RFC 9420 uses it. A struct declares its encoding once,
// beside its fields, with QV_TLS_FIELDS(field, ...): fields are written in that order,
// unsigned integers big-endian, Bytes and SecretBytes as opaque<V>, std::vector<T> as T<V>,
// std::optional<T> as optional<T>, std::array<uint8_t, N> as opaque[N], and std::variant<A...>
// as a select whose alternatives each name their tag in `kTag`. A struct whose layout depends on
// something outside itself writes tls_write/tls_read by hand.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"

#define QV_TLS_FIELDS(...)                                   \
  auto tls_fields() { return std::tie(__VA_ARGS__); }        \
  auto tls_fields() const { return std::tie(__VA_ARGS__); }

namespace qv::mls::tls {

// The largest length a variable-size vector header can carry.
inline constexpr std::size_t kMaxVectorLength = (std::size_t{1} << 30) - 1;

class Writer {
 public:
  void u8(std::uint8_t v) { out_.u8(v); }
  void u16(std::uint16_t v) { out_.u16_be(v); }
  void u32(std::uint32_t v) { out_.u32_be(v); }
  void u64(std::uint64_t v) { out_.u64_be(v); }
  void raw(ByteView v) { out_.bytes(v); }
  // The minimal 1, 2 or 4 byte header of a vector of `length` bytes.
  void varint(std::size_t length);
  // opaque<V>.
  void vector(ByteView v) {
    varint(v.size());
    raw(v);
  }
  // A vector whose body `write` produces into a writer of its own.
  template <typename F>
  void nested(F&& write) {
    Writer inner;
    write(inner);
    if (inner.error_) fail(*inner.error_);
    vector(inner.out_.view());
  }
  void fail(MlsError e) {
    if (!error_) error_ = std::move(e);
  }
  [[nodiscard]] std::expected<Bytes, MlsError> finish();
  // For encodings that hold key material: the bytes never leave wiping storage.
  [[nodiscard]] std::expected<SecretBytes, MlsError> finish_secret();

 private:
  // Wiping, since any encoding may be of secret state: growth leaves no copies behind.
  SecretByteWriter out_;
  std::optional<MlsError> error_;
};

class Reader {
 public:
  explicit Reader(ByteView data) : in_(data) {}

  [[nodiscard]] std::expected<std::uint8_t, MlsError> u8();
  [[nodiscard]] std::expected<std::uint16_t, MlsError> u16();
  [[nodiscard]] std::expected<std::uint32_t, MlsError> u32();
  [[nodiscard]] std::expected<std::uint64_t, MlsError> u64();
  [[nodiscard]] std::expected<ByteView, MlsError> take(std::size_t n);
  // N bytes of key material, straight into a Secret.
  template <std::size_t N>
  [[nodiscard]] std::expected<Secret<N>, MlsError> secret() {
    QV_TRY(const auto bytes, take(N));
    return Secret<N>(bytes.template first<N>());
  }
  [[nodiscard]] std::expected<std::size_t, MlsError> varint();
  // The body of an opaque<V> or T<V>.
  [[nodiscard]] std::expected<ByteView, MlsError> vector();
  ByteView rest() { return in_.rest(); }
  bool at_end() const { return in_.at_end(); }
  std::size_t remaining() const { return in_.remaining(); }

 private:
  ByteReader in_;
};

template <typename T>
concept Fielded = requires(T& t) { t.tls_fields(); };

template <typename T>
concept HandWritten = requires(const T& t, Writer& w, Reader& r) {
  t.tls_write(w);
  { T::tls_read(r) } -> std::same_as<std::expected<T, MlsError>>;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <typename T>
struct IsByteArray : std::false_type {};
template <std::size_t N>
struct IsByteArray<std::array<std::uint8_t, N>> : std::true_type {};

template <typename T>
void write(Writer& w, const T& v);
template <typename T>
[[nodiscard]] std::expected<void, MlsError> read(Reader& r, T& v);

template <typename T>
void write_int(Writer& w, T v) {
  if constexpr (sizeof(T) == 1) w.u8(static_cast<std::uint8_t>(v));
  else if constexpr (sizeof(T) == 2) w.u16(static_cast<std::uint16_t>(v));
  else if constexpr (sizeof(T) == 4) w.u32(static_cast<std::uint32_t>(v));
  else w.u64(static_cast<std::uint64_t>(v));
}

template <typename T>
[[nodiscard]] std::expected<void, MlsError> read_int(Reader& r, T& v) {
  if constexpr (sizeof(T) == 1) {
    QV_TRY(auto x, r.u8());
    v = static_cast<T>(x);
  } else if constexpr (sizeof(T) == 2) {
    QV_TRY(auto x, r.u16());
    v = static_cast<T>(x);
  } else if constexpr (sizeof(T) == 4) {
    QV_TRY(auto x, r.u32());
    v = static_cast<T>(x);
  } else {
    QV_TRY(auto x, r.u64());
    v = static_cast<T>(x);
  }
  return {};
}

template <typename T>
void write(Writer& w, const T& v) {
  if constexpr (std::is_enum_v<T>) {
    write_int(w, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_unsigned_v<T>) {
    write_int(w, v);
  } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SecretBytes>) {
    w.vector(v);
  } else if constexpr (IsByteArray<T>::value) {
    w.raw(v);
  } else if constexpr (IsVector<T>::value) {
    w.nested([&](Writer& inner) {
      for (const auto& item : v) write(inner, item);
    });
  } else if constexpr (IsOptional<T>::value) {
    w.u8(v ? 1 : 0);
    if (v) write(w, *v);
  } else if constexpr (IsVariant<T>::value) {
    std::visit(
        [&](const auto& alt) {
          write(w, std::decay_t<decltype(alt)>::kTag);
          write(w, alt);
        },
        v);
  } else if constexpr (HandWritten<T>) {
    v.tls_write(w);
  } else {
    static_assert(Fielded<T>, "no TLS encoding declared");
    std::apply([&](const auto&... field) { (write(w, field), ...); }, v.tls_fields());
  }
}

template <typename Variant, std::size_t I = 0>
[[nodiscard]] std::expected<void, MlsError> read_alternative(Reader& r, Variant& v, auto tag) {
  if constexpr (I == std::variant_size_v<Variant>) {
    return std::unexpected(MlsError::decode(fmt::format("tipo {} sconosciuto", static_cast<std::uint64_t>(tag))));
  } else {
    using Alt = std::variant_alternative_t<I, Variant>;
    if (tag != Alt::kTag) return read_alternative<Variant, I + 1>(r, v, tag);
    Alt alt;
    QV_TRY_VOID(read(r, alt));
    v = std::move(alt);
    return {};
  }
}

template <typename T>
[[nodiscard]] std::expected<void, MlsError> read(Reader& r, T& v) {
  if constexpr (std::is_enum_v<T>) {
    std::underlying_type_t<T> raw{};
    QV_TRY_VOID(read_int(r, raw));
    v = static_cast<T>(raw);
    return {};
  } else if constexpr (std::is_unsigned_v<T>) {
    return read_int(r, v);
  } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, SecretBytes>) {
    QV_TRY(auto body, r.vector());
    v.assign(body.begin(), body.end());
    return {};
  } else if constexpr (IsByteArray<T>::value) {
    QV_TRY(auto body, r.take(v.size()));
    std::copy(body.begin(), body.end(), v.begin());
    return {};
  } else if constexpr (IsVector<T>::value) {
    QV_TRY(auto body, r.vector());
    Reader inner(body);
    v.clear();
    while (!inner.at_end()) {
      const auto before = inner.remaining();
      typename T::value_type item{};
      QV_TRY_VOID(read(inner, item));
      // An element that takes no bytes would never reach the end of the vector.
      if (inner.remaining() == before) return std::unexpected(MlsError::decode("elemento vuoto in un vettore"));
      v.push_back(std::move(item));
    }
    return {};
  } else if constexpr (IsOptional<T>::value) {
    QV_TRY(auto present, r.u8());
    if (present > 1) return std::unexpected(MlsError::decode(fmt::format("marcatore di optional {}", present)));
    if (present == 0) {
      v.reset();
      return {};
    }
    typename T::value_type item{};
    QV_TRY_VOID(read(r, item));
    v = std::move(item);
    return {};
  } else if constexpr (IsVariant<T>::value) {
    std::remove_const_t<decltype(std::variant_alternative_t<0, T>::kTag)> tag{};
    QV_TRY_VOID(read(r, tag));
    return read_alternative(r, v, tag);
  } else if constexpr (HandWritten<T>) {
    QV_TRY(v, T::tls_read(r));
    return {};
  } else {
    static_assert(Fielded<T>, "no TLS encoding declared");
    return std::apply(
        [&](auto&... field) {
          std::expected<void, MlsError> result;
          static_cast<void>((... && (result = read(r, field)).has_value()));
          return result;
        },
        v.tls_fields());
  }
}

template <typename T>
[[nodiscard]] std::expected<Bytes, MlsError> encode(const T& value) {
  Writer w;
  write(w, value);
  return w.finish();
}

template <typename T>
[[nodiscard]] std::expected<SecretBytes, MlsError> encode_secret(const T& value) {
  Writer w;
  write(w, value);
  return w.finish_secret();
}

// The whole input must be one T: bytes left over are an error.
template <typename T>
[[nodiscard]] std::expected<T, MlsError> decode(ByteView bytes) {
  Reader r(bytes);
  T value{};
  QV_TRY_VOID(read(r, value));
  if (!r.at_end()) return std::unexpected(MlsError::decode(fmt::format("{} byte in piu", r.remaining())));
  return value;
}

}  // namespace qv::mls::tls
