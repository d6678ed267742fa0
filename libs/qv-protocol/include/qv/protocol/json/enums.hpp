#pragma once
// Enumerations described once.
//
// Without data (an enum class whose enumerators are 0, 1, 2 ...): written as the tag text;
// read from the tag text or from an object whose one key is the tag and whose value is null
// (a buffered value also takes an empty object there, unless empty_object_is_unit is false).
//
//   template <> struct json::UnitEnum<CryptoSuite> {
//     static constexpr std::array<std::string_view, 3> tags = {"standard", "fips", "national"};
//   };
//   // optional: static constexpr TipoStoria catch_all = TipoStoria::Sconosciuto;
//   //           static constexpr bool empty_object_is_unit = false;
//
// Tagged inside the object: a std::variant of records, each alternative described by
// Record<> (a variant without data has no fields). Written as the tag member first, then the
// variant's members. The tag may stand anywhere in the object, or first in an array; the
// other members are held and then read as the variant's record.
//
//   template <> struct json::Tagged<RealmId> {
//     static constexpr auto member = &RealmId::value;        // left out when T is the variant
//     static constexpr std::string_view tag_key = "kind";
//     static constexpr std::string_view expecting = "internally tagged enum RealmId";
//     static constexpr std::array<std::string_view, 2> tags = {"public", "tenant"};
//   };
//   // optional: static constexpr std::size_t catch_all = 3;   // the index of `Ignoto`
//
// Keyed by the tag, variants with data: a std::variant of records as above. A variant
// without data is the tag as a string (or {"tag":null}); one with data is an object whose one
// key is the tag and whose value is the variant's record.
//
//   template <> struct json::Keyed<Esito> {
//     static constexpr std::array<std::string_view, 2> tags = {"ammesso", "esaurito"};
//   };
//
// Tag and content side by side: an object with the tag member and the content member in
// either order (other members skipped), or the array [tag, content]. A variant whose Record<>
// has `newtype = true` and one field has that field's value as its content.
//
//   template <> struct json::Adjacent<KtLabel> {
//     static constexpr std::string_view tag_key = "species", content_key = "value";
//     static constexpr std::string_view expecting = "adjacently tagged enum KtLabel";
//     static constexpr std::array<std::string_view, 1> tags = {"tenant_handle"};
//   };
//
// Untagged: a std::variant whose alternatives are tried in order on the buffered value; the
// first that reads wins. Written in the alternative's own form. An alternative whose
// Record<> has `object_only = true` is tried only on an object.
//
//   template <> struct json::Untagged<Sigillato> {
//     static constexpr std::string_view name = "Sigillato";
//   };

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol::json {

template <class E>
struct UnitEnum;

template <class E>
concept UnitDescribed = std::is_enum_v<E> && requires { UnitEnum<E>::tags; };

template <class T>
struct Tagged;

template <class T>
struct Keyed;

template <class T>
concept KeyDescribed = requires { Keyed<T>::tags; } && !requires { Tagged<T>::tag_key; };

template <class T>
struct Adjacent;

template <class T>
concept AdjacentDescribed = requires { Adjacent<T>::content_key; };

template <class T>
struct Untagged;

template <class T>
concept UntaggedDescribed = requires { Untagged<T>::name; };

template <class T>
concept TagDescribed = requires {
  Tagged<T>::tag_key;
  Tagged<T>::tags;
};

namespace detail {

template <class D>
constexpr std::size_t catch_all_index() {
  if constexpr (requires { D::catch_all; }) {
    return static_cast<std::size_t>(D::catch_all);
  } else {
    return static_cast<std::size_t>(-1);
  }
}

// The index of `tag` among `tags`, the catch-all, or the unknown-variant error.
template <std::size_t N>
[[nodiscard]] Result<std::size_t> match_tag(std::string_view tag, const std::array<std::string_view, N>& tags,
                              std::size_t catch_all) {
  for (std::size_t i = 0; i < N; ++i) {
    if (tags[i] == tag) return i;
  }
  if (catch_all < N) return catch_all;
  return std::unexpected(unknown_variant(tag, tags));
}

// A buffered value may give the variant by its index.
template <std::size_t N>
[[nodiscard]] Result<std::size_t> match_index(std::uint64_t index, std::size_t catch_all) {
  if (index < N) return static_cast<std::size_t>(index);
  if (catch_all < N) return catch_all;
  return std::unexpected(invalid_value(found::integer(index), "variant index 0 <= i < " + std::to_string(N)));
}

// The tag of an enumeration described by D with N variants, as the value of a member.
template <class D, std::size_t N, class R>
[[nodiscard]] Result<std::size_t> read_variant_tag(R& r) {
  constexpr std::size_t catch_all = catch_all_index<D>();
  return r.read_identifier(
      "variant identifier", [](std::string_view tag) { return match_tag(tag, D::tags, catch_all); },
      [](std::uint64_t index) { return match_index<N>(index, catch_all); });
}

}  // namespace detail

template <UnitDescribed E>
struct Codec<E> {
  using D = UnitEnum<E>;
  template <class R>
  [[nodiscard]] static Result<E> read(R& r) {
    bool empty_object = true;
    if constexpr (requires { D::empty_object_is_unit; }) empty_object = D::empty_object_is_unit;
    return r.template read_keyed<E>(
        [](std::string_view tag) { return detail::match_tag(tag, D::tags, detail::catch_all_index<D>()); },
        [](std::size_t index) -> Result<E> { return static_cast<E>(index); },
        [&](std::size_t index, auto& inner) -> Result<E> {
          if (auto unit = inner.read_unit("unit", empty_object); !unit) return std::unexpected(std::move(unit).error());
          return static_cast<E>(index);
        });
  }
  static void write(Writer& w, E v) { w.string(D::tags[static_cast<std::size_t>(v)]); }
};

template <class T>
struct TaggedCodec {
  using D = Tagged<T>;

  static auto& variant_of(T& v) {
    if constexpr (requires { D::member; }) {
      return v.*(D::member);
    } else {
      return v;
    }
  }
  static const auto& variant_of(const T& v) {
    if constexpr (requires { D::member; }) {
      return v.*(D::member);
    } else {
      return v;
    }
  }
  using V = std::remove_cvref_t<decltype(variant_of(std::declval<T&>()))>;
  static constexpr std::size_t N = std::variant_size_v<V>;
  static_assert(N == std::tuple_size_v<decltype(D::tags)>, "one tag per variant");

  template <class R>
  [[nodiscard]] static Result<std::size_t> read_tag(R& r) {
    return detail::read_variant_tag<D, N>(r);
  }

  template <std::size_t I>
  [[nodiscard]] static Result<T> read_variant(const Value& held) {
    using Alt = std::variant_alternative_t<I, V>;
    ValueReader r(held, ValueForm::Buffered);
    T out{};
    if constexpr (field_count<Alt>() == 0) {
      // A variant without data ignores the other members; in the array form it takes none.
      if (const auto* rest = held.get_if<Value::Array>(); rest && !rest->empty()) {
        return std::unexpected(invalid_length(rest->size(), elements_in_sequence(0)));
      }
      variant_of(out).template emplace<I>();
    } else {
      auto alt = read_record<Alt>(r);
      if (!alt) return std::unexpected(std::move(alt).error());
      variant_of(out).template emplace<I>(std::move(*alt));
    }
    return out;
  }

  template <std::size_t First, std::size_t... I>
  [[nodiscard]] static Result<T> dispatch(std::size_t index, const Value& held, std::index_sequence<I...>) {
    Result<T> out = std::unexpected(JsonError{});
    (void)((index == First + I ? (out = read_variant<First + I>(held), true) : false) || ...);
    return out;
  }

  // A record whose description names `parts` reads its kinds in that many declared parts
  // (codec.hpp), each compiled in a source file of its own.
  static constexpr std::size_t parts() {
    if constexpr (requires { D::parts; }) {
      return D::parts;
    } else {
      return 1;
    }
  }
  static constexpr std::size_t part_begin(std::size_t part) { return part * N / parts(); }

  template <std::size_t Part>
  [[nodiscard]] static Result<T> read_part(std::size_t index, const Value& held) {
    constexpr std::size_t first = part_begin(Part);
    return dispatch<first>(index, held, std::make_index_sequence<part_begin(Part + 1) - first>{});
  }

  template <std::size_t... P>
  [[nodiscard]] static Result<T> read_in_parts(std::size_t index, const Value& held, std::index_sequence<P...>) {
    Result<T> out = std::unexpected(JsonError{});
    (void)((index < part_begin(P + 1) ? (out = DeclaredKinds<T, P>::read(index, held), true) : false) || ...);
    return out;
  }

  [[nodiscard]] static Result<T> read_kind(std::size_t index, const Value& held) {
    if constexpr (parts() > 1) {
      return read_in_parts(index, held, std::make_index_sequence<parts()>{});
    } else {
      return read_part<0>(index, held);
    }
  }

  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    return r.template read_tagged<std::size_t, T>(
        D::tag_key, D::expecting, [](auto& tr) { return read_tag(tr); },
        [](std::size_t index, Value held) { return read_kind(index, held); });
  }

  // The tag and the variant's members without the braces, to stand among others.
  static void write_members(Writer& w, const T& value) {
    const auto& v = variant_of(value);
    w.key(D::tag_key);
    w.string(D::tags[v.index()]);
    std::visit([&](const auto& alt) { write_fields(w, alt); }, v);
  }
  static void write(Writer& w, const T& value) {
    w.begin_object();
    write_members(w, value);
    w.end_object();
  }
};

template <TagDescribed T>
struct Codec<T> : TaggedCodec<T> {};

template <KeyDescribed T>
struct Codec<T> {
  static constexpr std::size_t N = std::variant_size_v<T>;
  using D = Keyed<T>;

  template <std::size_t I, class R>
  [[nodiscard]] static Result<T> read_at(bool tag_only, R& r) {
    using Alt = std::variant_alternative_t<I, T>;
    if constexpr (field_count<Alt>() == 0) {
      if (!tag_only) {
        if (auto unit = r.read_unit("unit"); !unit) return std::unexpected(std::move(unit).error());
      }
      return T{std::in_place_index<I>};
    } else {
      if (tag_only) return std::unexpected(invalid_type("unit variant", "struct variant"));
      auto alt = read_record<Alt, RecordRole::KeyedData>(r);
      if (!alt) return std::unexpected(std::move(alt).error());
      return T{std::in_place_index<I>, std::move(*alt)};
    }
  }

  template <class R, std::size_t... I>
  [[nodiscard]] static Result<T> dispatch(std::size_t index, bool tag_only, R& r, std::index_sequence<I...>) {
    Result<T> out = std::unexpected(JsonError{});
    ((index == I ? (out = read_at<I>(tag_only, r), true) : false) || ...);
    return out;
  }

  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    auto match = [](std::string_view tag) { return detail::match_tag(tag, D::tags, detail::catch_all_index<D>()); };
    return r.template read_keyed<T>(
        match, [&](std::size_t index) { return dispatch(index, true, r, std::make_index_sequence<N>{}); },
        [](std::size_t index, auto& inner) { return dispatch(index, false, inner, std::make_index_sequence<N>{}); });
  }

  static void write(Writer& w, const T& value) {
    std::visit(
        [&](const auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          const auto tag = D::tags[value.index()];
          if constexpr (field_count<Alt>() == 0) {
            w.string(tag);
          } else {
            w.begin_object();
            w.key(tag);
            Codec<Alt>::write(w, alt);
            w.end_object();
          }
        },
        value);
  }
};

template <AdjacentDescribed T>
struct Codec<T> {
  using D = Adjacent<T>;
  static constexpr std::size_t N = std::variant_size_v<T>;

  // The tag is also taken as an object whose one key is the tag and whose value is null.
  template <class R>
  [[nodiscard]] static Result<std::size_t> read_tag(R& r) {
    if (!r.at_object()) return detail::read_variant_tag<D, N>(r);
    return r.template read_keyed<std::size_t>(
        [](std::string_view tag) { return detail::match_tag(tag, D::tags, detail::catch_all_index<D>()); },
        [](std::size_t index) -> Result<std::size_t> { return index; },
        [](std::size_t index, auto& inner) -> Result<std::size_t> {
          if (auto unit = inner.read_unit("unit"); !unit) return std::unexpected(std::move(unit).error());
          return index;
        });
  }

  template <class Alt>
  static constexpr bool is_newtype() {
    if constexpr (requires { Record<Alt>::newtype; }) {
      return Record<Alt>::newtype;
    } else {
      return false;
    }
  }

  template <std::size_t I, class R>
  [[nodiscard]] static Result<T> read_content_at(R& r) {
    using Alt = std::variant_alternative_t<I, T>;
    if constexpr (is_newtype<Alt>()) {
      const auto& f = field_at<0>(Record<Alt>::fields);
      auto v = std::remove_cvref_t<decltype(f)>::codec::read(r);
      if (!v) return std::unexpected(std::move(v).error());
      Alt alt{};
      alt.*(f.member) = std::move(*v);
      return T{std::in_place_index<I>, std::move(alt)};
    } else if constexpr (field_count<Alt>() == 0) {
      if (auto unit = r.read_unit_any(Record<Alt>::expecting); !unit) return std::unexpected(std::move(unit).error());
      return T{std::in_place_index<I>};
    } else {
      auto alt = read_record<Alt, RecordRole::AdjacentContent>(r);
      if (!alt) return std::unexpected(std::move(alt).error());
      return T{std::in_place_index<I>, std::move(*alt)};
    }
  }

  // The content given, or its absence (`r` null).
  template <class R, std::size_t... I>
  [[nodiscard]] static Result<T> read_content(std::size_t index, R* r, std::index_sequence<I...>) {
    Result<T> out = std::unexpected(JsonError{});
    auto at = [&](auto i) {
      using Alt = std::variant_alternative_t<decltype(i)::value, T>;
      if (r) {
        out = read_content_at<decltype(i)::value>(*r);
      } else if constexpr (field_count<Alt>() == 0) {
        out = T{std::in_place_index<decltype(i)::value>};
      } else {
        out = std::unexpected(missing_field(D::content_key));
      }
      return true;
    };
    ((index == I ? at(std::integral_constant<std::size_t, I>{}) : false) || ...);
    return out;
  }

  enum class Key { Tag, Content, None };

  template <class M>
  [[nodiscard]] static Result<Key> next_relevant_key(M& map) {
    for (;;) {
      auto key = map.next_key();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) return Key::None;
      if (**key == D::tag_key) return Key::Tag;
      if (**key == D::content_key) return Key::Content;
      if (auto skipped = map.skip_value(); !skipped) return std::unexpected(std::move(skipped).error());
    }
  }

  // After tag and content: only other members may follow.
  template <class M>
  [[nodiscard]] static Result<T> finish(M& map, Result<T> out) {
    if (!out) return out;
    auto key = next_relevant_key(map);
    if (!key) return std::unexpected(std::move(key).error());
    if (*key == Key::Tag) return std::unexpected(duplicate_field(D::tag_key));
    if (*key == Key::Content) return std::unexpected(duplicate_field(D::content_key));
    return out;
  }

  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    constexpr auto all = std::make_index_sequence<N>{};
    auto on_seq = [&](auto& seq) -> Result<T> {
      std::optional<std::size_t> tag;
      Result<T> out = std::unexpected(JsonError{});
      auto got_tag = seq.next([&](auto& e) -> Result<void> {
        auto t = read_tag(e);
        if (!t) return std::unexpected(std::move(t).error());
        tag = *t;
        return {};
      });
      if (!got_tag) return std::unexpected(std::move(got_tag).error());
      if (!*got_tag) return std::unexpected(invalid_length(0, D::expecting));
      auto got_content = seq.next([&](auto& e) -> Result<void> {
        out = read_content(*tag, &e, all);
        if (!out) return std::unexpected(out.error());
        return {};
      });
      if (!got_content) return std::unexpected(std::move(got_content).error());
      if (!*got_content) return std::unexpected(invalid_length(1, D::expecting));
      return out;
    };
    auto on_map = [&](auto& map) -> Result<T> {
      auto first = next_relevant_key(map);
      if (!first) return std::unexpected(std::move(first).error());
      if (*first == Key::None) return std::unexpected(missing_field(D::tag_key));
      if (*first == Key::Tag) {
        auto tag = map.value([](auto& v) { return read_tag(v); });
        if (!tag) return std::unexpected(std::move(tag).error());
        auto second = next_relevant_key(map);
        if (!second) return std::unexpected(std::move(second).error());
        if (*second == Key::Tag) return std::unexpected(duplicate_field(D::tag_key));
        if (*second == Key::None) return read_content<ValueReader>(*tag, nullptr, all);
        return finish(map, map.value([&](auto& v) { return read_content(*tag, &v, all); }));
      }
      // The content came first: it is held until the tag says what it is.
      auto content = map.value([](auto& v) { return v.read_buffered([](const Value& held) -> Result<Value> { return held; }); });
      if (!content) return std::unexpected(std::move(content).error());
      auto second = next_relevant_key(map);
      if (!second) return std::unexpected(std::move(second).error());
      if (*second == Key::Content) return std::unexpected(duplicate_field(D::content_key));
      if (*second == Key::None) return std::unexpected(missing_field(D::tag_key));
      auto tag = map.value([](auto& v) { return read_tag(v); });
      if (!tag) return std::unexpected(std::move(tag).error());
      ValueReader held(*content, ValueForm::Buffered);
      return finish(map, read_content(*tag, &held, all));
    };
    return r.read_struct(D::expecting, on_seq, on_map);
  }

  static void write(Writer& w, const T& value) {
    w.begin_object();
    w.key(D::tag_key);
    w.string(D::tags[value.index()]);
    std::visit(
        [&](const auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          if constexpr (is_newtype<Alt>()) {
            const auto& f = field_at<0>(Record<Alt>::fields);
            w.key(D::content_key);
            std::remove_cvref_t<decltype(f)>::codec::write(w, alt.*(f.member));
          } else if constexpr (field_count<Alt>() != 0) {
            w.key(D::content_key);
            Codec<Alt>::write(w, alt);
          }
        },
        value);
    w.end_object();
  }
};

template <UntaggedDescribed T>
struct Codec<T> {
  static constexpr std::size_t N = std::variant_size_v<T>;

  template <std::size_t... I>
  [[nodiscard]] static Result<T> first_that_reads(const Value& held, std::index_sequence<I...>) {
    std::optional<T> out;
    auto attempt = [&](auto index) {
      using Alt = std::variant_alternative_t<decltype(index)::value, T>;
      if constexpr (requires { Record<Alt>::object_only; }) {
        if (Record<Alt>::object_only && !held.get_if<Value::Object>()) return false;
      }
      ValueReader r(held, ValueForm::Buffered);
      auto alt = Codec<Alt>::read(r);
      if (alt) out.emplace(std::in_place_index<decltype(index)::value>, std::move(*alt));
      return out.has_value();
    };
    (attempt(std::integral_constant<std::size_t, I>{}) || ...);
    if (!out) {
      return std::unexpected(
          JsonError::data("data did not match any variant of untagged enum " + std::string(Untagged<T>::name)));
    }
    return std::move(*out);
  }

  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    return r.read_buffered(
        [](const Value& held) { return first_that_reads(held, std::make_index_sequence<N>{}); });
  }

  static void write(Writer& w, const T& value) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(w, alt); }, value);
  }
};

// A struct that reads and writes as its one member, the way a variant held in a struct does.
//
//   template <> struct json::Transparent<KtLabel> { static constexpr auto member = &KtLabel::value; };
template <class T>
struct Transparent;

template <class T>
concept TransparentDescribed = requires { Transparent<T>::member; };

template <TransparentDescribed T>
struct Codec<T> {
  using M = std::remove_cvref_t<decltype(std::declval<T&>().*(Transparent<T>::member))>;
  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    auto inner = Codec<M>::read(r);
    if (!inner) return std::unexpected(std::move(inner).error());
    T out{};
    out.*(Transparent<T>::member) = std::move(*inner);
    return out;
  }
  static void write(Writer& w, const T& value) { Codec<M>::write(w, value.*(Transparent<T>::member)); }
};

// A tag without data that stands as a member of the record that carries it: from text only
// the tag string; a buffered value may also give the variant by its index.
template <UnitDescribed E>
struct VariantTag {
  using value_type = E;
  static constexpr std::size_t N = std::tuple_size_v<decltype(UnitEnum<E>::tags)>;
  template <class R>
  [[nodiscard]] static Result<E> read(R& r) {
    auto index = detail::read_variant_tag<UnitEnum<E>, N>(r);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<E>(*index);
  }
  static void write(Writer& w, E v) { w.string(UnitEnum<E>::tags[static_cast<std::size_t>(v)]); }
};

}  // namespace qv::protocol::json
