// Every kind of message body in every form a reader meets, each kind checked in the file of its
// group (message_body_matrix_*.cpp). Then write, read, write for drawn bodies of every kind.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "message_body_gen.hpp"
#include "message_body_matrix.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace json = qv::protocol::json;
using qv::protocol::MessageBody;
using qv::protocol::test::BodyGen;
using qv::protocol::test::check_kind;

namespace {

// Counted from the variant itself, so a kind added to MessageBody enters both tests below without
// an edit here.
constexpr std::size_t kKinds = std::variant_size_v<decltype(MessageBody::value)>;

TEST(MessageBodyMatrix, EveryKindInEveryForm) {
  // The kind is a template argument, so the indexes must be a compile-time pack; the comma fold
  // runs them in order, from 0 to kKinds - 1.
  [&]<std::size_t... I>(std::index_sequence<I...>) { (check_kind<I>(), ...); }(std::make_index_sequence<kKinds>{});
}

TEST(MessageBodyMatrix, DrawnBodiesOfEveryKindWriteWhatTheyRead) {
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    for (std::uint64_t round = 0; round < 12; ++round) {
      // Rounds stay below 100, so no two draws share a seed: kind 3, round 5 gives 305.
      BodyGen gen(kind * 100 + round, false);
      const MessageBody body = gen.kind(kind);
      const std::string text = qv::protocol::message_body_to_json(body);
      // The trace names the drawn text for a failure in any of the three readings below. A failed
      // ASSERT leaves the whole test, so later rounds and kinds are then not tried.
      SCOPED_TRACE(text);
      auto from_text = qv::protocol::message_body_from_json(text);
      ASSERT_TRUE(from_text) << from_text.error().text();
      EXPECT_TRUE(*from_text == body);
      EXPECT_EQ(qv::protocol::message_body_to_json(*from_text), text);

      auto parsed = json::parse_value(text, json::ValueForm::Parsed);
      ASSERT_TRUE(parsed);
      auto from_value = qv::protocol::read_message_body_from_value(*parsed);
      ASSERT_TRUE(from_value) << from_value.error().text();
      EXPECT_TRUE(*from_value == body);

      auto buffered = json::parse_value(text, json::ValueForm::Buffered);
      ASSERT_TRUE(buffered);
      auto from_buffered = qv::protocol::read_message_body_from_buffered(*buffered);
      ASSERT_TRUE(from_buffered) << from_buffered.error().text();
      EXPECT_EQ(qv::protocol::message_body_to_json(*from_buffered), text);
    }
  }
}

}  // namespace
