// The stored session against its exact texts: older records read with their defaults, the
// losing session nests and is left out when none, and the secrets stay in wiped storage and
// never print.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "freed_memory.hpp"
#include "stored_outcome.hpp"

namespace json = qv::protocol::json;
using qv::protocol::RatchetSnapshot;
using qv::SecretString;
using qv::protocol::SessionSnapshot;
using stored::Case;

namespace {

const std::string k01(64, '1');
const std::string kAddress = R"({"realm":{"kind":"public"},"aci":"0a1b2c3d-0000-4000-8000-00000000000f"})";
const std::string kIdentity = R"({"verifying":")" + std::string(64, 'a') + R"(","dh":")" + std::string(64, 'b') + R"("})";
const std::string kRatchet = R"({"self_ratchet":")" + k01 + R"(","remote_ratchet":null,"root":")" + k01 +
                             R"(","send_chain":null,"recv_chain":null,"send_count":0,"recv_count":0,)"
                             R"("previous_send_count":0,"skipped":[],"associated_data":"","passi":0,"sfasamento":0})";
const std::string kPolicy = R"({"domain":"PUBLIC","epoch":0,"digest":")" + std::string(64, 'c') + R"("})";

// The eight members that have no default, but for `left_out`, then `rest`.
std::string required(std::string_view rest = "", std::string_view franking = "", std::string_view left_out = "") {
  const std::string key = franking.empty() ? std::string(64, 'f') : std::string(franking);
  const std::vector<std::pair<std::string, std::string>> members = {
      {"peer", kAddress},          {"peer_identity", kIdentity}, {"self_address", kAddress},
      {"self_identity", kIdentity}, {"ratchet", kRatchet},        {"franking_key", '"' + key + '"'},
      {"realm", R"({"kind":"public"})"}, {"policy", kPolicy},
  };
  std::string text = "{";
  for (const auto& [name, value] : members) {
    if (name == left_out) continue;
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":" + value;
  }
  return text + std::string(rest) + "}";
}

std::string written(std::string_view ceiling = "68585259007", std::string_view after_recipients = "",
                    std::string_view tail = "") {
  return required(R"(,"capability_ceiling":)" + std::string(ceiling) + R"(,"archive_recipients":[])" +
                  std::string(after_recipients) + R"(,"iniziale_mandato_ms":0)" + std::string(tail));
}

TEST(SessionSnapshot, OlderRecordsReadWithTheDefaults) {
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::vector<Case> cases = {
      {required(), written()},
      {required(R"(,"capability_ceiling":0)"), written("0")},
      {required(R"(,"iniziale":null,"perdente":null)"), written()},
      {required(R"(,"iniziale_mandato_ms":5,"nuovo":[{}])"),
       required(R"(,"capability_ceiling":68585259007,"archive_recipients":[],"iniziale_mandato_ms":5)")},
      {required(R"(,"archive_recipients":[{"label":"a","public_key":")" + std::string(64, 'D') + R"("}])"),
       required(R"(,"capability_ceiling":68585259007,"archive_recipients":[{"label":"a","public_key":")" +
                std::string(64, 'd') + R"("}],"iniziale_mandato_ms":0)")},
      {required(R"(,"perdente":)" + required(R"(,"perdente":)" + required())),
       written("68585259007", "", R"(,"perdente":)" + written("68585259007", "", R"(,"perdente":)" + written()))},
      {required("", "x"), written().replace(written().find(std::string(64, 'f')), 64, "x")},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    EXPECT_EQ(stored::outcome<SessionSnapshot>(c.input), c.outcome) << c.input;
    EXPECT_EQ(stored::outcome<SessionSnapshot>(c.input, json::ValueForm::Buffered), c.outcome) << c.input;
  }
}

TEST(SessionSnapshot, MalformedRecordsFail) {
  const std::string short_digest = R"({"domain":"PUBLIC","epoch":0,"digest":")" + std::string(62, 'c') + R"("})";
  struct Bad {
    std::string input;
    std::string starts;
  };
  const std::vector<Bad> cases = {
      {R"({"peer":)" + kAddress + "}", "missing field `peer_identity`"},
      {"{}", "missing field `peer`"},
      {required().replace(required().find(kPolicy), kPolicy.size(), short_digest), "attesi 32 byte"},
      {required(R"(,"capability_ceiling":-1)"), "invalid value: integer `-1`, expected u64"},
      {required(R"(,"perdente":7)"), "invalid type: integer `7`, expected struct SessionSnapshot"},
      {required(R"(,"perdente":{})"), "missing field `peer`"},
      {required(R"(,"archive_recipients":null)"), "invalid type: null, expected a sequence"},
      {required(R"(,"iniziale_mandato_ms":null)"), "invalid type: null, expected u64"},
      {required(R"(,"peer":null)"), "duplicate field `peer`"},
      {required() + ",", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto got = json::from_json<SessionSnapshot>(c.input);
    ASSERT_FALSE(got) << c.input;
    EXPECT_TRUE(got.error().text().starts_with(c.starts)) << got.error().text();
  }
  // Each member without a default, left out, is the one named.
  const std::vector<std::string> order = {"peer",     "peer_identity", "self_address", "self_identity",
                                          "ratchet", "franking_key",  "realm",        "policy"};
  for (const auto& name : order) {
    auto got = json::from_json<SessionSnapshot>(required("", "", name));
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(got.error().text().starts_with("missing field `" + name + "`")) << got.error().text();
  }
}

TEST(SessionSnapshot, LosingSessionsNestWithinTheDepthBound) {
  auto chain = [](int losers) {
    std::string text = required();
    for (int i = 0; i < losers; ++i) text = required(R"(,"perdente":)" + text);
    return text;
  };
  // The innermost snapshot's address and ratchet nest two levels below it.
  auto deepest_ok = json::from_json<SessionSnapshot>(chain(124));
  ASSERT_TRUE(deepest_ok) << deepest_ok.error().text();
  int depth = 0;
  for (const auto* s = &*deepest_ok; s->perdente; s = s->perdente.get()) ++depth;
  EXPECT_EQ(depth, 124);
  auto too_deep = json::from_json<SessionSnapshot>(chain(125));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().text().starts_with("recursion limit exceeded")) << too_deep.error().text();
}

// Secrets are read out of the caller's wiped buffer straight into wiped storage.
TEST(SessionSnapshot, SecretsLiveInWipedStorage) {
  static_assert(std::is_same_v<decltype(SessionSnapshot::franking_key), SecretString>);
  static_assert(std::is_same_v<decltype(RatchetSnapshot::root), SecretString>);
  static_assert(std::is_same_v<SecretString::allocator_type, qv::WipingAllocator<char>>);
  const auto text = written();
  qv::SecretBytes sealed_plaintext(text.begin(), text.end());
  auto got = json::from_json<SessionSnapshot>(
      std::string_view(reinterpret_cast<const char*>(sealed_plaintext.data()), sealed_plaintext.size()));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(std::string_view(got->franking_key), std::string(64, 'f'));
  EXPECT_EQ(std::string_view(got->ratchet.root), k01);
}

// Written back, the text is the same, and no copy of a key is left in freed memory.
TEST(SessionSnapshot, WritingLeavesNoCopyOfItsKeysInFreedMemory) {
  const std::string expected = written();
  const auto snapshot = json::from_json<SessionSnapshot>(expected).value();
  const std::string franking_key(64, 'f');
  qv::protocol::collaudo::FreedMemoryWatch watch(franking_key);
  {
    const auto text = qv::protocol::session_snapshot_to_json(snapshot);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), expected);
  }
  EXPECT_EQ(watch.hits(), 0);
}

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) { out << value; };

TEST(SessionSnapshot, NeverPrints) {
  static_assert(!fmt::is_formattable<SessionSnapshot>::value);
  static_assert(!fmt::is_formattable<RatchetSnapshot>::value);
  static_assert(!Streamable<SessionSnapshot>);
  static_assert(!Streamable<RatchetSnapshot>);
}

}  // namespace
