/*
 * Turns a seed into random message bodies by walking types at compile time. make<T>() chooses a
 * branch by the type and calls itself for elements, members and alternatives, while pick() turns a
 * run-time index into a variant alternative. Every draw takes from the one random source in the
 * base class, so the order of draws is part of what a seed means: adding, dropping or reordering
 * one changes the values that follow. The depth argument travels down the calls and limits how far
 * bodies nest in bodies.
 */
#pragma once
// Message bodies drawn from the descriptions themselves: every member of every kind gets a
// value of its type, so a kind or member added to the descriptions is covered without a
// change here.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qv/crypto/random.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/test/boundary_draws.hpp"

namespace qv::protocol::test {

// The member type of a described member.
template <class F>
struct FieldMember;
// The primary template has no definition, so member_of on anything but a json::Field fails to
// compile.
template <class O, class M, class C, bool E>
struct FieldMember<json::Field<O, M, C, E>> {
  using type = M;
};
// decltype of a const auto& parameter is a const reference, which the specialisation would not
// match without remove_cvref_t.
template <class F>
using member_of = typename FieldMember<std::remove_cvref_t<F>>::type;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsBoxed : std::false_type {};
template <class T>
struct IsBoxed<Boxed<T>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
// Matches byte arrays only, since rng_.fill() writes bytes.
template <std::size_t N>
struct IsArray<std::array<std::uint8_t, N>> : std::true_type {};

class BodyGen : public qv::test::BoundaryDraws {
 public:
  // full: every optional member present, every list, text and flag non-empty, so that each
  // member is written.
  BodyGen(std::uint64_t seed, bool full) : BoundaryDraws(seed), full_(full) {}

  // In full mode no flag is drawn, so the same seed gives unrelated values with and without full.
  bool present() { return full_ || flag(); }

  // Asks the base for 0 to 5, or 1 to 6 when full.
  std::string text() { return BoundaryDraws::text(below(6) + (full_ ? 1 : 0)); }

  // The order of the branches matters where a type fits several. bool is also integral, a
  // three-state member is an optional of an optional, and MessageBody is also tag-described, so
  // the narrower test has to come first.
  template <class T>
  T make(int depth = 0) {
    if constexpr (std::is_same_v<T, std::string>) {
      return text();
    } else if constexpr (std::is_same_v<T, bool>) {
      return full_ || flag();
    } else if constexpr (std::is_integral_v<T>) {
      auto v = u64();
      if constexpr (std::is_signed_v<T>) {
        // One draw in five gives the minimum. Otherwise m lies from 0 to max - 1, so -m cannot
        // overflow, and an odd v makes it negative: for a 64-bit type, 10 gives the minimum, 7
        // gives -7 and 8 gives 8.
        if (v % 5 == 0) return std::numeric_limits<T>::min();
        auto m = static_cast<T>(v % static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
        return (v & 1) ? static_cast<T>(-m) : m;
      } else {
        // A narrower type keeps the low bits of the draw.
        return static_cast<T>(v);
      }
    } else if constexpr (IsArray<T>::value) {
      T out;
      rng_.fill(out);
      return out;
    } else if constexpr (json::IsThreeState<T>::value) {
      using Inner = typename T::value_type::value_type;
      // The outer optional says whether the member is there, the inner one whether it holds a
      // value. T{} is absent, std::in_place is present but empty; full mode takes neither, as both
      // leave the value out.
      if (full_) return T{make<Inner>(depth)};
      switch (below(3)) {
        case 0: return T{};
        case 1: return T{std::in_place};
        default: return T{make<Inner>(depth)};
      }
    } else if constexpr (json::IsOptional<T>::value) {
      if (!present()) return T{};
      return T{make<typename T::value_type>(depth)};
    } else if constexpr (std::is_same_v<T, Bytes>) {
      return rng_.bytes(below(6) + (full_ ? 1 : 0));
    } else if constexpr (IsVector<T>::value) {
      T out;
      // The length is drawn once, before any element: 0 to 2, or 1 to 3 when full.
      for (std::size_t n = below(3) + (full_ ? 1 : 0); n > 0; --n) out.push_back(make<typename T::value_type>(depth));
      return out;
    } else if constexpr (IsPair<T>::value) {
      // Braces evaluate left to right, so first is drawn before second with every compiler;
      // parentheses would not promise that.
      return T{make<typename T::first_type>(depth), make<typename T::second_type>(depth)};
    } else if constexpr (IsBoxed<T>::value) {
      // Only passing through a Boxed raises the depth, which the MessageBody branch then reads.
      return T{make<std::remove_cvref_t<decltype(*std::declval<T>())>>(depth + 1)};
    } else if constexpr (std::is_same_v<T, VoceGrezza>) {
      VoceGrezza v;
      // Runs from 1 to kMaxVoiceMs, as a voice note of zero length is refused on reading. The
      // waveform may be empty even in full mode.
      v.duration_ms = static_cast<std::uint32_t>(1 + u64() % kMaxVoiceMs);
      v.waveform = rng_.bytes(below(kMaxWaveformSamples + 1));
      return v;
    } else if constexpr (std::is_same_v<T, FineChiamata>) {
      // Only a summary that passes the validity rule is kept, so only such are drawn.
      FineChiamata f;
      f.call_id = std::string(1 + below(kMaxCallIdBytes), 'c');
      f.come = static_cast<FineChiamata::Come>(below(3));
      // A Parlata call gets a duration in either mode; the other outcomes get one only when
      // present() says so.
      if (f.come == FineChiamata::Come::Parlata || present()) {
        f.durata_s = static_cast<std::uint32_t>(u64() % (kMaxCallSeconds + 1));
      }
      f.video = make<bool>();
      f.chiamava_chi_scrive = make<bool>();
      return f;
    } else if constexpr (json::UnitDescribed<T>) {
      // Relies on the enumerators counting up from 0 without gaps, one for each tag.
      return static_cast<T>(below(json::UnitEnum<T>::tags.size()));
    } else if constexpr (std::is_same_v<T, MessageBody>) {
      // Deep nesting only now and then, so that bodies stay small.
      constexpr std::size_t n = std::variant_size_v<decltype(MessageBody::value)>;
      // From depth 2 on, a nesting kind is drawn again until a plain one comes up, which ends as
      // long as some kind does not nest.
      std::size_t index = below(n);
      while (depth >= 2 && nests(index)) index = below(n);
      return kind(index, depth);
    } else if constexpr (json::TagDescribed<T>) {
      T out;
      auto& v = out.*(json::Tagged<T>::member);
      pick(v, below(std::variant_size_v<std::remove_cvref_t<decltype(v)>>), depth);
      return out;
    } else {
      // A type that no branch above handles and that has no description stops the build here.
      static_assert(json::Described<T>);
      T out{};
      json::detail::for_each_field(json::Record<T>::fields, [&](const auto& f, auto) {
        using M = member_of<decltype(f)>;
        out.*(f.member) = make<M>(depth);
      });
      return out;
    }
  }

  // Draws any kind, so it compiles every kind's drawing: once, in message_body_gen.cpp.
  MessageBody kind(std::size_t index, int depth = 0);

 private:
  // Recognises the nesting kinds by tag text. A new kind that holds a body has to be added here,
  // or the depth limit will not see it.
  static bool nests(std::size_t index) {
    constexpr auto& tags = json::Tagged<MessageBody>::tags;
    return tags[index] == "inoltrato" || tags[index] == "da_un_agente" || tags[index] == "sync";
  }

  // Expands to one comparison for each alternative and stops at the first match: for index 2, the
  // tests for 0 and 1 are false and the third draws and emplaces. An index past the last
  // alternative leaves v as it was.
  template <class V>
  void pick(V& v, std::size_t index, int depth) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (v.template emplace<I>(make<std::variant_alternative_t<I, V>>(depth)), true) : false) || ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
  }

  bool full_;
};

}  // namespace qv::protocol::test
