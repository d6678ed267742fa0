/*
 * Derives every form from one generated body, so that no expected value is written by hand.
 * check_kind writes the body to JSON, collects each member's own value, and then rearranges these
 * pieces and hands them to expect_reads or expect_fails. The expected error texts are put together
 * from the same descriptions (Record, Tagged) that name the kinds and their fields, with
 * expectation choosing the wording for a refused null. kind_index turns a kind's type into the
 * index that check_kind takes.
 */
#pragma once
// Every kind of message body in every form a reader meets, with the outcome that its
// description gives: object and array forms, members reordered, a member the kind does not
// list, each member missing, each member null, the array cut short or too long.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "message_body_gen.hpp"
#include "message_body_matrix.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol::test {

// The index of kind K among the body's kinds, for naming a kind's check where it is instantiated.
template <class K, class Kinds = decltype(MessageBody::value)>
inline constexpr std::size_t kind_index = std::variant_npos;
// Unpacks the variant and counts up to the first alternative equal to K: the second kind gives 1.
// A K that is not among them gives the number of kinds, one past the last index, which check_kind
// cannot compile.
template <class K, class... Kinds>
inline constexpr std::size_t kind_index<K, std::variant<Kinds...>> = [] {
  constexpr bool same[] = {std::is_same_v<K, Kinds>...};
  std::size_t i = 0;
  while (i < sizeof...(Kinds) && !same[i]) ++i;
  return i;
}();

// A parse failure is recorded and an empty Value returned, so the test goes on; an ASSERT could
// not be used in a function that returns a value.
inline json::Value held(std::string_view text) {
  auto v = json::parse_value(text, json::ValueForm::Buffered);
  EXPECT_TRUE(v) << v.error().text();
  return v ? *v : json::Value{};
}

// What a member's reader names as expected when it is given null and refuses it.
template <class C, class M>
std::string expectation() {
  // The codec is looked at together with the type, since ChiaveHex and Menzioni settle the wording
  // whatever type the member has.
  if constexpr (std::is_same_v<C, json::ChiaveHex> || std::is_same_v<M, std::string> ||
                qv::protocol::test::IsArray<M>::value) {
    return "a string";
  } else if constexpr (std::is_same_v<C, json::Menzioni> || qv::protocol::test::IsVector<M>::value) {
    return "a sequence";
  } else if constexpr (std::is_same_v<M, bool>) {
    // bool counts as an integral type too, so this branch has to come before the next one.
    return "a boolean";
  } else if constexpr (std::is_integral_v<M>) {
    return std::string(json::integer_name<M>());
  } else if constexpr (qv::protocol::test::IsBoxed<M>::value) {
    return std::string(json::Tagged<MessageBody>::expecting);
  } else if constexpr (json::UnitDescribed<M>) {
    return "string or map";
  } else if constexpr (json::TagDescribed<M>) {
    return std::string(json::Tagged<M>::expecting);
  } else {
    return std::string(json::Record<M>::expecting);
  }
}

// The ASSERT leaves only this helper, before *got is touched; the calling check carries on with
// its next form.
inline void expect_reads(const json::Value& value, const MessageBody& expected) {
  auto got = qv::protocol::read_message_body_from_value(value);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(*got == expected) << qv::protocol::message_body_to_json(*got);
}

inline void expect_fails(const json::Value& value, const std::string& text) {
  auto got = qv::protocol::read_message_body_from_value(value);
  ASSERT_FALSE(got) << qv::protocol::message_body_to_json(*got);
  EXPECT_EQ(got.error().text(), text);
}

template <std::size_t I>
void check_kind() {
  using Alt = std::variant_alternative_t<I, decltype(MessageBody::value)>;
  const auto& fields = json::Record<Alt>::fields;
  constexpr std::size_t n = json::field_count<Alt>();
  const std::string tag(json::Tagged<MessageBody>::tags[I]);
  const std::string variant = std::string(json::Record<Alt>::expecting);
  SCOPED_TRACE(tag);

  // The seed is fixed, so a failure repeats, and it differs for each kind. The steps below need a
  // body in which every member is written.
  BodyGen gen(1000 + I, true);
  const MessageBody body = gen.kind(I);
  const Alt& alt = std::get<I>(body.value);
  const std::string text = qv::protocol::message_body_to_json(body);
  SCOPED_TRACE(text);

  // Each member's own JSON, as the writer gives it.
  std::vector<json::Value> members;
  json::detail::for_each_field(fields, [&](const auto& f, auto) {
    using F = std::remove_cvref_t<decltype(f)>;
    json::Writer w;
    F::codec::write(w, alt.*(f.member));
    members.push_back(held(w.text()));
  });

  const json::Value object = held(text);
  const auto& written = *object.get_if<json::Value::Object>();
  // The code below counts on this layout: "kind" first, then the members in field order, so that
  // field i stands at i + 1.
  ASSERT_EQ(written.front().key, "kind");
  ASSERT_EQ(written.size(), n + 1) << "a full body writes every member";

  {
    SCOPED_TRACE("object form");
    expect_reads(object, body);
    auto again = qv::protocol::message_body_from_json(text);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(qv::protocol::message_body_to_json(*again), text);
  }
  {
    SCOPED_TRACE("array form");
    json::Value::Array array{json::Value{tag}};
    array.insert(array.end(), members.begin(), members.end());
    expect_reads(json::Value{array}, body);

    // The tag is not counted in the error. With two fields the array now holds four elements, and
    // the text speaks of length 3.
    array.push_back(json::Value{nullptr});
    expect_fails(json::Value{array}, fmt::format("invalid length {}, expected {}", n + 1, json::elements_in_sequence(n)));

    // Cut after L members: the first member past the end that is not defaulted is missing.
    for (std::size_t cut = 0; cut < n; ++cut) {
      SCOPED_TRACE(fmt::format("cut after {}", cut));
      json::Value::Array shorter{json::Value{tag}};
      shorter.insert(shorter.end(), members.begin(), members.begin() + static_cast<std::ptrdiff_t>(cut));
      // With three fields cut after 1, if field 1 is defaulted and field 2 is not, missing becomes
      // 2 and so does the reported length. This is stricter than the object form, where only a
      // Required member must be there.
      std::optional<std::size_t> missing;
      MessageBody expected{Alt{}};
      json::detail::for_each_field(fields, [&](const auto& f, auto index) {
        auto& target = std::get<I>(expected.value).*(f.member);
        if (index < cut) {
          target = alt.*(f.member);
        } else if (!missing && f.presence != json::Presence::Defaulted) {
          missing = index;
        }
      });
      if (missing) {
        expect_fails(json::Value{shorter},
                     fmt::format("invalid length {}, expected {}", *missing, json::with_elements(variant, n)));
      } else {
        expect_reads(json::Value{shorter}, expected);
      }
    }
  }
  {
    SCOPED_TRACE("members reordered");
    // Reversing also moves "kind" to the end, so the reader meets the members before it knows
    // which kind they belong to.
    json::Value::Object reversed(written.rbegin(), written.rend());
    expect_reads(json::Value{reversed}, body);
  }
  {
    SCOPED_TRACE("unknown member");
    json::Value::Object extra = written;
    // The unknown value has a "kind" of its own, which must not be mistaken for the body's.
    extra.insert(extra.begin() + 1, {"zz_nuovo", held(R"({"kind":"text","x":[1,null,{}]})")});
    expect_reads(json::Value{extra}, body);
  }
  json::detail::for_each_field(fields, [&](const auto& f, auto index) {
    using F = std::remove_cvref_t<decltype(f)>;
    using M = qv::protocol::test::member_of<F>;
    SCOPED_TRACE(std::string(f.key));
    auto without = written;
    without.erase(without.begin() + 1 + static_cast<std::ptrdiff_t>(index));
    // What the reader should give without this member: the same body, with the member as a fresh
    // Alt has it.
    MessageBody defaulted = body;
    std::get<I>(defaulted.value).*(f.member) = Alt{}.*(f.member);
    {
      SCOPED_TRACE("missing member");
      if (f.presence == json::Presence::Required) {
        expect_fails(json::Value{without}, fmt::format("missing field `{}`", f.key));
      } else {
        expect_reads(json::Value{without}, defaulted);
      }
    }
    {
      SCOPED_TRACE("null member");
      auto nulled = written;
      nulled[1 + index].value = json::Value{nullptr};
      if constexpr (json::IsThreeState<M>::value) {
        MessageBody cleared = body;
        // For such a member null is a value in its own right, so the result is not the default
        // that a missing member gets.
        std::get<I>(cleared.value).*(f.member) = M{std::in_place};
        expect_reads(json::Value{nulled}, cleared);
      } else if constexpr (json::IsOptional<M>::value) {
        expect_reads(json::Value{nulled}, defaulted);
      } else {
        expect_fails(json::Value{nulled},
                     fmt::format("invalid type: {}, expected {}", json::found::null(), expectation<typename F::codec, M>()));
      }
    }
    {
      SCOPED_TRACE("member twice");
      auto twice = written;
      twice.push_back(written[1 + index]);
      // Goes through the text reader this time. The second copy carries the same value and is
      // refused all the same.
      auto got = qv::protocol::message_body_from_json(json::to_json(json::Value{twice}));
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), fmt::format("duplicate field `{}`", f.key));
    }
  });
}

}  // namespace qv::protocol::test
