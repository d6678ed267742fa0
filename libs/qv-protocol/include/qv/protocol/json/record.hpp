#pragma once
// Records described once. A record is a plain struct; Record<T> lists its members in
// declaration order, and its writer, its object reader and its array reader follow, from
// JSON text, from a buffered value and from a parsed value alike.
//
//   template <> struct json::Record<Porta> {
//     static constexpr std::string_view expecting = "struct Porta";
//     static constexpr auto fields = json::Fields{
//         json::field("id", &Porta::id),                          // required
//         json::field("nome", &Porta::nome),                      // std::optional: none
//         json::field("chiave", &Porta::chiave, json::with<json::ChiaveHex>),
//         json::field("aperta", &Porta::aperta, json::defaulted, json::omit_empty),
//     };
//   };
//
// A member is required, optional (a std::optional: null or absent gives none) or defaulted
// (absent gives the value it has in a value-initialised record; null is refused unless the
// type is optional); a std::optional<std::optional<T>> is three-state (absent, null, value)
// and defaulted by itself. omit_empty leaves the member out on writing when it is none, false,
// 0 or an empty list or text. write_only writes the member but never reads it: its key is
// skipped like an unlisted one and it has no place in the array form. `deny_unknown = true`
// refuses keys that the record does not list. A member left out on purpose is named in
// `unlisted`; every other member of the struct is listed, which is checked when it compiles.
// A member marked `flatten` is a record whose members stand among the record's own (its key
// is unused): the record then reads from an object only, and the keys that none of its own
// members claims are handed to the flattened record. A flattened FreeKeys member takes every
// such key with its value instead, and writes them back in ascending order of key. A flattened
// member may instead name a codec of its own that writes its members (`C::write_fields`), for
// a part whose keys depend on the record that holds it; it is then written only.

#include <array>
#include <bitset>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/pfr/core.hpp>

#include "qv/protocol/json/codec.hpp"

namespace qv::protocol::json {

template <class T>
struct Record;

// The keys of an object that its record does not list, each with its value as read.
using FreeKeys = std::map<std::string, Value, std::less<>>;

std::string to_json(const Value& value);
void write_value(Writer& w, const Value& value);

template <class T>
concept Described = requires {
  Record<T>::expecting;
  Record<T>::fields;
};

enum class Presence { Required, Optional, Defaulted, WriteOnly };

inline constexpr struct Defaulted {
} defaulted;
inline constexpr struct OmitEmpty {
} omit_empty;
inline constexpr struct Flatten {
} flatten;
inline constexpr struct WriteOnly {
} write_only;
template <class C>
struct With {};
template <class C>
inline constexpr With<C> with{};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsThreeState : std::false_type {};
template <class T>
struct IsThreeState<std::optional<std::optional<T>>> : std::true_type {};

template <class Owner, class M, class C, bool OmitWhenEmpty, bool Flattened = false>
struct Field {
  using codec = C;
  using member_type = M;
  static constexpr bool omit_empty = OmitWhenEmpty;
  static constexpr bool flattened = Flattened;
  std::string_view key;
  M Owner::*member;
  Presence presence;
};

namespace detail {

template <std::size_t I, class F>
struct FieldSlot {
  F value;
};
template <class Indices, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {};

}  // namespace detail

// A record's member descriptions, in order. Not a std::tuple: every unit that includes the
// descriptions of a few hundred records compiles them, and a tuple's constructor constraints
// made most of that cost.
template <class... F>
struct Fields : detail::FieldSlots<std::index_sequence_for<F...>, F...> {
  // Each description in braces of its own: left to brace elision, each one draws a warning.
  constexpr explicit Fields(const F&... f) : detail::FieldSlots<std::index_sequence_for<F...>, F...>{{f}...} {}
  static constexpr std::size_t size = sizeof...(F);
};
template <class... F>
Fields(F...) -> Fields<F...>;

template <std::size_t I, class F>
constexpr const F& field_at(const detail::FieldSlot<I, F>& slot) {
  return slot.value;
}

namespace detail {

template <class M, class... Opts>
struct CodecOf {
  using type = Codec<M>;
};
template <class M, class C, class... Opts>
struct CodecOf<M, With<C>, Opts...> {
  using type = C;
};
template <class M, class First, class... Opts>
struct CodecOf<M, First, Opts...> : CodecOf<M, Opts...> {};

template <class V>
bool is_empty(const V& v) {
  if constexpr (IsOptional<V>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<V, bool>) {
    return !v;
  } else if constexpr (std::is_integral_v<V>) {
    return v == 0;
  } else {
    return v.empty();
  }
}

// A flattened member that names a codec of its own (with<C>) has its members written by
// `C::write_fields(w, value, written)`: for a part whose keys depend on the record that holds
// it. Such a member is written only; reading it back needs a record of its own.
template <class F>
constexpr bool has_own_codec = !std::is_same_v<typename F::codec, Codec<typename F::member_type>>;

template <class List, class Fn, std::size_t... I>
constexpr void for_each_indexed(const List& fields, Fn&& f, std::index_sequence<I...>) {
  (f(field_at<I>(fields), std::integral_constant<std::size_t, I>{}), ...);
}

template <class... F, class Fn>
constexpr void for_each_field(const Fields<F...>& fields, Fn&& f) {
  for_each_indexed(fields, f, std::index_sequence_for<F...>{});
}

// The next element of `seq` into the member that `f` describes; false when the array ends.
template <class Seq, class F, class T>
[[nodiscard]] Result<bool> next_member(Seq& seq, const F& f, T& out) {
  return seq.next([&](auto& element) -> Result<void> {
    auto v = F::codec::read(element);
    if (!v) return std::unexpected(std::move(v).error());
    out.*(f.member) = std::move(*v);
    return {};
  });
}

// Letters, digits and the underscore: what a field's name may hold, so that it is written as
// it stands (`Writer::plain_key`).
constexpr bool is_plain_name(std::string_view name) {
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace detail

template <class Owner, class M, class... Opts>
constexpr auto field(std::string_view key, M Owner::*member, Opts...) {
  // Fields are declared as constants: a name that is not plain fails their compilation here.
  if (!detail::is_plain_name(key)) throw std::invalid_argument("a field's name holds only letters, digits and _");
  using C = typename detail::CodecOf<M, Opts...>::type;
  constexpr bool is_defaulted = (std::is_same_v<Opts, Defaulted> || ...) || IsThreeState<M>::value;
  constexpr Presence presence =
      is_defaulted ? Presence::Defaulted : IsOptional<M>::value ? Presence::Optional : Presence::Required;
  constexpr bool omit = (std::is_same_v<Opts, OmitEmpty> || ...);
  constexpr bool flat = (std::is_same_v<Opts, Flatten> || ...);
  constexpr bool write_only_member = (std::is_same_v<Opts, WriteOnly> || ...);
  return Field<Owner, M, C, omit, flat>{
      key, member, write_only_member ? Presence::WriteOnly : flat ? Presence::Defaulted : presence};
}

// The members that a description leaves out on purpose, each named in its `unlisted` tuple
// (`static constexpr auto unlisted = std::tuple{&T::m};`), so that no member is forgotten.
template <class T>
constexpr std::size_t unlisted_count() {
  if constexpr (requires { Record<T>::unlisted; }) {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::unlisted)>>;
  } else {
    return 0;
  }
}

template <class T>
constexpr std::size_t field_count() {
  constexpr std::size_t listed = std::remove_cvref_t<decltype(Record<T>::fields)>::size;
  static_assert(listed + unlisted_count<T>() == boost::pfr::tuple_size_v<T>,
                "a description lists every member of its record, or names it in `unlisted`");
  return listed;
}

// The members that a reader takes: the array form's length.
template <class T>
constexpr std::size_t readable_count() {
  std::size_t n = 0;
  detail::for_each_field(Record<T>::fields, [&](const auto& f, auto) { n += f.presence != Presence::WriteOnly; });
  return n;
}

// The key of the member at `position` in the array form; none past the last.
template <class T>
constexpr std::optional<std::string_view> key_at(std::uint64_t position) {
  std::optional<std::string_view> out;
  std::uint64_t at = 0;
  detail::for_each_field(Record<T>::fields, [&](const auto& f, auto) {
    if (f.presence == Presence::WriteOnly) return;
    if (at++ == position) out = f.key;
  });
  return out;
}

namespace detail {
template <class... F>
constexpr bool any_flattened(const Fields<F...>&) {
  return (F::flattened || ...);
}
}  // namespace detail

template <class T>
constexpr bool has_flattened() {
  return detail::any_flattened(Record<T>::fields);
}

template <class T>
constexpr bool denies_unknown() {
  if constexpr (requires { Record<T>::deny_unknown; }) {
    return Record<T>::deny_unknown;
  } else {
    return false;
  }
}

// The members of a record, without the braces: what a tagged enumeration writes after its tag.
// `written(key)` follows each member, with the key it went under, so that a caller can tell
// which member a text that is not UTF-8 came in.
template <class T, class Written>
void write_fields(Writer& w, const T& value, Written&& written) {
  detail::for_each_field(Record<T>::fields, [&](const auto& f, auto) {
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& member = value.*(f.member);
    if constexpr (F::flattened && std::is_same_v<typename F::member_type, FreeKeys>) {
      for (const auto& [key, held] : member) {
        w.key(key);
        write_value(w, held);
        written(std::string_view(key));
      }
      return;
    } else if constexpr (F::flattened && detail::has_own_codec<F>) {
      F::codec::write_fields(w, member, written);
    } else if constexpr (F::flattened) {
      write_fields(w, member, written);
    } else {
      if constexpr (F::omit_empty) {
        if (detail::is_empty(member)) return;
      }
      w.plain_key(f.key);
      F::codec::write(w, member);
      written(f.key);
    }
  });
}

template <class T>
void write_fields(Writer& w, const T& value) {
  write_fields(w, value, [](std::string_view) {});
}

// Where a record stands decides a few of its rules: as the data of a variant keyed by its
// tag it follows slightly different rules from a held value (value_reader.hpp); as the
// content beside a tag it is an object only.
enum class RecordRole { Plain, KeyedData, AdjacentContent };

template <class T, RecordRole role = RecordRole::Plain, class R>
[[nodiscard]] Result<T> read_record(R& r);

namespace detail {

// The array form: the members in order, each read from the next element; the array may end
// early only where every member left is defaulted.
template <class T, class Seq>
[[nodiscard]] Result<void> read_members_in_order(Seq& seq, T& out) {
  Result<void> status;
  bool ended = false;
  std::size_t index = 0;
  for_each_field(Record<T>::fields, [&](const auto& f, auto) {
    if (!status || f.presence == Presence::WriteOnly) return;
    ++index;
    if (!ended) {
      auto more = next_member(seq, f, out);
      if (!more) {
        status = std::unexpected(std::move(more).error());
        return;
      }
      if (*more) return;
      ended = true;
    }
    if (f.presence != Presence::Defaulted) {
      status = std::unexpected(invalid_length(index - 1, with_elements(Record<T>::expecting, readable_count<T>())));
    }
  });
  return status;
}

// A reader that holds a member's position in place of its key names the member at that
// position. False when the position names none and its value was skipped.
template <class T, class Map>
[[nodiscard]] Result<bool> resolve_position(Map& map, std::string_view& name) {
  if constexpr (!has_flattened<T>() && requires { map.key_index(); }) {
    if (const auto position = map.key_index()) {
      if (const auto named = key_at<T>(*position)) {
        name = *named;
      } else if constexpr (denies_unknown<T>()) {
        return std::unexpected(
            invalid_value(found::integer(*position), "field index 0 <= i < " + std::to_string(readable_count<T>())));
      } else {
        if (auto skipped = map.skip_value(); !skipped) return std::unexpected(std::move(skipped).error());
        return false;
      }
    }
  }
  return true;
}

// The key that names each member in the object form; none for a member that no key names
// (write-only, flattened).
template <class T>
constexpr auto member_keys() {
  std::array<std::optional<std::string_view>, field_count<T>()> keys{};
  for_each_field(Record<T>::fields, [&](const auto& f, auto index) {
    if (!std::remove_cvref_t<decltype(f)>::flattened && f.presence != Presence::WriteOnly) keys[index] = f.key;
  });
  return keys;
}

template <std::size_t N>
constexpr bool keys_distinct(const std::array<std::optional<std::string_view>, N>& keys) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (keys[i] && keys[i] == keys[j]) return false;
    }
  }
  return true;
}

// The member that `name` names. Our writer writes the members in declared order, so the first
// one that a key names from `next` on is tried before the others; as no key names two members,
// the order in which they are tried cannot change the one found.
template <class T>
std::optional<std::size_t> member_named(std::string_view name, std::size_t next) {
  static constexpr auto keys = member_keys<T>();
  static_assert(keys_distinct(keys), "two members of a record are read under the same key");
  while (next < keys.size() && !keys[next]) ++next;
  if (next < keys.size() && keys[next] == name) return next;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return i;
  }
  return std::nullopt;
}

// Reads the value into the member listed under `name`; none when no member is. `next` is the
// member after the one read last.
template <class T, class Map, std::size_t N>
std::optional<Result<void>> read_listed_member(Map& map, std::string_view name, std::bitset<N>& seen,
                                               std::size_t& next, T& out) {
  const auto named = member_named<T>(name, next);
  if (!named) return std::nullopt;
  if (seen[*named]) return Result<void>(std::unexpected(duplicate_field(name)));
  seen[*named] = true;
  next = *named + 1;
  Result<void> read;
  for_each_field(Record<T>::fields, [&](const auto& f, auto index) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (!F::flattened) {
      if (index != *named) return;
      read = map.value([&](auto& vr) -> Result<void> {
        auto v = F::codec::read(vr);
        if (!v) return std::unexpected(std::move(v).error());
        out.*(f.member) = std::move(*v);
        return {};
      });
    }
  });
  return read;
}

// A key that no member lists: kept, in text order, for the flattened members; refused by a
// record that denies unknown keys; otherwise passed over.
template <class T, class Map>
[[nodiscard]] Result<void> take_unlisted(Map& map, std::string_view name, Value::Object& rest) {
  if constexpr (has_flattened<T>()) {
    std::string kept(name);
    auto held = map.value([](auto& vr) { return vr.read_buffered([](const Value& v) -> Result<Value> { return v; }); });
    if (!held) return std::unexpected(std::move(held).error());
    rest.push_back({std::move(kept), std::move(*held)});
    return {};
  } else if constexpr (denies_unknown<T>()) {
    std::array<std::string_view, field_count<T>()> keys;
    for_each_field(Record<T>::fields, [&](const auto& f, auto index) { keys[index] = f.key; });
    return std::unexpected(unknown_field(name, keys));
  } else {
    return map.skip_value();
  }
}

template <class T, std::size_t N>
std::optional<JsonError> first_missing(const std::bitset<N>& seen) {
  std::optional<JsonError> missing;
  for_each_field(Record<T>::fields, [&](const auto& f, auto index) {
    if (!missing && !seen[index] && f.presence == Presence::Required) missing = missing_field(f.key);
  });
  return missing;
}

// Hands the kept keys to the flattened members: a FreeKeys member takes them all, a flattened
// record the ones it lists. A key that none takes is refused where unknown keys are.
template <class T>
[[nodiscard]] Result<void> read_flattened(Value::Object& rest, T& out) {
  std::optional<JsonError> failed;
  for_each_field(Record<T>::fields, [&](const auto& f, auto) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (F::flattened && std::is_same_v<typename F::member_type, FreeKeys>) {
      // A key given twice keeps its last value.
      for (auto& m : rest) (out.*(f.member)).insert_or_assign(std::move(m.key), std::move(m.value));
      rest.clear();
    } else if constexpr (F::flattened) {
      static_assert(!detail::has_own_codec<F>, "a flattened member with a codec of its own is written only");
      if (failed) return;
      using Inner = typename F::member_type;
      Value mine{Value::Object{}};
      Value::Object others;
      for (auto& m : rest) {
        bool listed = false;
        for_each_field(Record<Inner>::fields, [&](const auto& g, auto) { listed = listed || g.key == m.key; });
        (listed ? std::get<Value::Object>(mine.data) : others).push_back(std::move(m));
      }
      rest = std::move(others);
      ValueReader inner(mine, ValueForm::Buffered);
      auto v = read_record<Inner>(inner);
      if (!v) {
        failed = std::move(v).error();
        return;
      }
      out.*(f.member) = std::move(*v);
    }
  });
  if (failed) return std::unexpected(std::move(*failed));
  if (denies_unknown<T>() && !rest.empty()) {
    return std::unexpected(JsonError::data(fmt::format("unknown field `{}`", rest.front().key)));
  }
  return {};
}

// The object form: each key read into its member, then the required members checked and the
// kept keys handed to the flattened members.
template <class T, class Map>
[[nodiscard]] Result<void> read_members_by_key(Map& map, T& out) {
  std::bitset<field_count<T>()> seen;
  std::size_t next = 0;
  Value::Object rest;
  for (;;) {
    auto key = map.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    std::string_view name = **key;
    auto named = resolve_position<T>(map, name);
    if (!named) return std::unexpected(std::move(named).error());
    if (!*named) continue;
    auto matched = read_listed_member(map, name, seen, next, out);
    if (!matched) matched = take_unlisted<T>(map, name, rest);
    if (!*matched) return std::unexpected(std::move(*matched).error());
  }
  if (auto missing = first_missing<T>(seen)) return std::unexpected(std::move(*missing));
  if constexpr (has_flattened<T>()) return read_flattened(rest, out);
  return {};
}

}  // namespace detail

template <class T, RecordRole role, class R>
[[nodiscard]] Result<T> read_record(R& r) {
  T out{};
  auto on_seq = [&](auto& seq) -> Result<T> {
    if (auto read = detail::read_members_in_order(seq, out); !read) return std::unexpected(std::move(read).error());
    return std::move(out);
  };
  auto on_map = [&](auto& map) -> Result<T> {
    if (auto read = detail::read_members_by_key(map, out); !read) return std::unexpected(std::move(read).error());
    return std::move(out);
  };

  if constexpr (has_flattened<T>()) {
    return r.read_map(Record<T>::expecting, on_map);
  } else if constexpr (role == RecordRole::KeyedData) {
    return r.read_variant_data(Record<T>::expecting, on_seq, on_map);
  } else if constexpr (role == RecordRole::AdjacentContent) {
    return r.read_map_any(Record<T>::expecting, on_map);
  } else {
    return r.read_struct(Record<T>::expecting, on_seq, on_map);
  }
}

template <class T>
struct RecordCodec {
  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    return read_record<T>(r);
  }
  static void write(Writer& w, const T& value) {
    w.begin_object();
    write_fields(w, value);
    w.end_object();
  }
};

template <Described T>
struct Codec<T> : RecordCodec<T> {};

// A record written and read as a fixed-length array of its members, in order: every member
// is needed, and any other value than an array is refused.
template <class T>
struct TupleOf {
  using value_type = T;
  static std::string expected() { return "a tuple of size " + std::to_string(field_count<T>()); }

  template <class R>
  [[nodiscard]] static Result<T> read(R& r) {
    const std::string exp = expected();
    return r.read_seq(exp, [&](auto& seq) -> Result<T> {
      T out{};
      Result<void> status;
      detail::for_each_field(Record<T>::fields, [&](const auto& f, auto index) {
        if (!status) return;
        auto more = detail::next_member(seq, f, out);
        if (!more) {
          status = std::unexpected(std::move(more).error());
        } else if (!*more) {
          status = std::unexpected(invalid_length(index, exp));
        }
      });
      if (!status) return std::unexpected(std::move(status).error());
      return out;
    });
  }

  static void write(Writer& w, const T& value) {
    w.begin_array();
    detail::for_each_field(Record<T>::fields, [&](const auto& f, auto) {
      using F = std::remove_cvref_t<decltype(f)>;
      w.element();
      F::codec::write(w, value.*(f.member));
    });
    w.end_array();
  }
};

}  // namespace qv::protocol::json
