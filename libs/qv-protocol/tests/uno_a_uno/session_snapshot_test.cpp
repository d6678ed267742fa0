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

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "freed_memory.hpp"
#include "forma_json_salvata.hpp"
#include "stored_outcome.hpp"

namespace json = qv::protocol::json;
using qv::protocol::RatchetSnapshot;
using qv::SecretString;
using qv::protocol::SessionSnapshot;
using qv::protocol::test::stored_in_json_form;
using stored::Case;

namespace {

// Sixty-four hex digits, the text of 32 bytes of 0x11; it serves as both the secret and the root
// of the ratchet.
const std::string k01(64, '1');
const std::string kAddress = R"({"realm":{"kind":"public"},"aci":"0a1b2c3d-0000-4000-8000-00000000000f"})";
const std::string kIdentity = R"({"verifying":")" + std::string(64, 'a') + R"(","dh":")" + std::string(64, 'b') + R"("})";
// No KEM key, public ratchet key or birth times are named here, and the tests expect this text
// back unchanged, so such members are left out when absent rather than written as null.
const std::string kRatchet = R"({"self_ratchet":")" + k01 + R"(","remote_ratchet":null,"root":")" + k01 +
                             R"(","send_chain":null,"recv_chain":null,"send_count":0,"recv_count":0,)"
                             R"("previous_send_count":0,"skipped":[],"associated_data":"","passi":0,"sfasamento":0})";
const std::string kPolicy = R"({"domain":"PUBLIC","epoch":0,"digest":")" + std::string(64, 'c') + R"("})";

// The eight members that have no default, but for `left_out`, then `rest`.
std::string required(std::string_view rest = "", std::string_view franking = "", std::string_view left_out = "") {
  // An empty `franking` asks for the default key. No other value holds a run of 64 'f', which lets
  // a test find the key in the text by searching for that run.
  const std::string key = franking.empty() ? std::string(64, 'f') : std::string(franking);
  // The order counts twice: exact texts are compared after writing, and when several members are
  // missing the first in this order is the one reported.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"peer", kAddress},          {"peer_identity", kIdentity}, {"self_address", kAddress},
      {"self_identity", kIdentity}, {"ratchet", kRatchet},        {"franking_key", '"' + key + '"'},
      {"realm", R"({"kind":"public"})"}, {"policy", kPolicy},
  };
  std::string text = "{";
  for (const auto& [name, value] : members) {
    if (name == left_out) continue;
    // A size above 1 means a member already follows the brace. Testing the text rather than the
    // index keeps the JSON valid when `peer`, the first member, is the one left out.
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":" + value;
  }
  // `rest` goes in as it stands, so it must bring its own leading comma.
  return text + std::string(rest) + "}";
}

// The text a snapshot is written as once defaults are filled in: the ceiling, an empty recipient
// list and a zero sending time are spelled out even if the input lacked them. Anything in `tail`
// follows the sending time, as a nested `perdente` does.
std::string written(std::string_view ceiling = "68585259007", std::string_view after_recipients = "",
                    std::string_view tail = "") {
  return required(R"(,"capability_ceiling":)" + std::string(ceiling) + R"(,"archive_recipients":[])" +
                  std::string(after_recipients) + R"(,"iniziale_mandato_ms":0)" + std::string(tail));
}

// Each input is paired with the text it must be written back as. A ceiling of 0 stays 0 and is not
// taken for a missing one, null `iniziale` and `perdente` vanish, the unknown `nuovo` is ignored,
// and a public key in upper-case hex returns in lower case. Nested losing sessions get the same
// defaults at each level. The franking key "x" passes because this layer keeps it as text without
// checking that it is hex.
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
    // The buffered form of the value must give the same outcome as the default one.
    EXPECT_EQ(stored::outcome<SessionSnapshot>(c.input, json::ValueForm::Buffered), c.outcome) << c.input;
  }
}

TEST(SessionSnapshot, MalformedRecordsFail) {
  // 62 digits make 31 bytes. The digest's length is checked while the JSON is read, unlike the
  // franking key's.
  const std::string short_digest = R"({"domain":"PUBLIC","epoch":0,"digest":")" + std::string(62, 'c') + R"("})";
  // `starts` is only the beginning of the error text, so whatever the parser adds after it is not
  // held to a wording.
  struct Bad {
    std::string input;
    std::string starts;
  };
  // A default stands in for an absent member, not for a null one: null `archive_recipients` and
  // `iniziale_mandato_ms` are type errors. The second `peer` is null as well, yet the error names
  // the duplicate, so repetition is noticed before the value is read.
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
  // `chain(n)` wraps one plain snapshot n times, giving n + 1 nested snapshots. With 124 losers
  // the innermost sits at level 125 and its address's realm at level 127, which still reads; one
  // more loser reaches level 128 and is refused.
  auto chain = [](int losers) {
    std::string text = required();
    for (int i = 0; i < losers; ++i) text = required(R"(,"perdente":)" + text);
    return text;
  };
  // The innermost snapshot's address and ratchet nest two levels below it.
  auto deepest_ok = json::from_json<SessionSnapshot>(chain(124));
  ASSERT_TRUE(deepest_ok) << deepest_ok.error().text();
  int depth = 0;
  // Follows the links until a snapshot has no loser, so the count is of losers and leaves out the
  // outermost session.
  for (const auto* s = &*deepest_ok; s->perdente; s = s->perdente.get()) ++depth;
  EXPECT_EQ(depth, 124);
  auto too_deep = json::from_json<SessionSnapshot>(chain(125));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().text().starts_with("recursion limit exceeded")) << too_deep.error().text();
}

// Secrets are read out of the caller's wiped buffer straight into wiped storage.
TEST(SessionSnapshot, SecretsLiveInWipedStorage) {
  // Checked while compiling: changing either field to an ordinary string, or the allocator of
  // `SecretString`, stops the build.
  static_assert(std::is_same_v<decltype(SessionSnapshot::franking_key), SecretString>);
  static_assert(std::is_same_v<decltype(RatchetSnapshot::root), SecretString>);
  static_assert(std::is_same_v<SecretString::allocator_type, qv::WipingAllocator<char>>);
  const auto text = written();
  // The parser is given a view over this buffer, so no ordinary string is made from it on the way
  // in.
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
  // The watch starts after parsing, so only the writing is measured. `expected`, `snapshot` and
  // `franking_key` are still alive when the hits are read, and their own copies of the key are
  // therefore not in freed memory.
  qv::protocol::collaudo::FreedMemoryWatch watch(franking_key);
  {
    // The inner block ends before the count, so the written text has been released by then and is
    // covered too.
    const auto text = qv::protocol::session_snapshot_to_json(snapshot);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), expected);
  }
  EXPECT_EQ(watch.hits(), 0);
}

// A record with the ratchet's KEM keys named, of their real sizes.
struct Chiavi {
  // The flags default to false, so `{"none"}` names a record with no KEM key, and a case lists
  // flags only up to the last one it sets.
  const char* nome;
  bool self = false;
  bool advertise = false;
  bool out = false;
  bool peer = false;
};

SessionSnapshot with_keys(const Chiavi& c) {
  auto s = json::from_json<SessionSnapshot>(written()).value();
  // The secret key is kept as hex text, 4800 digits for 2400 bytes, while the other three are raw
  // bytes. Each has its own filling, so keys swapped on reading would show.
  if (c.self) s.ratchet.kem_self = SecretString(4800, 'a');
  if (c.advertise) s.ratchet.kem_advertise = qv::Bytes(1184, 0x11);
  if (c.out) s.ratchet.kem_out = qv::Bytes(1088, 0x22);
  if (c.peer) s.ratchet.kem_peer = qv::Bytes(1184, 0x33);
  return s;
}

std::string text_of(const qv::SecretBytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The JSON stored form reads back to the record it was written from, whichever keys it has, and
// the JSON that sessions were stored as first reads the same.
TEST(SessionSnapshot, TheJsonStoredFormReadsBackAsDoesTheOlderJson) {
  const std::vector<Chiavi> casi = {
      {"none"}, {"all", true, true, true, true}, {"the secret key alone", true}, {"the peer's keys", false, false, true, true}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto s = with_keys(c);
    const auto json_text = text_of(qv::protocol::session_snapshot_to_json(s));
    const auto stored = stored_in_json_form(s);
    // One reader takes both forms and is not told which it gets; it has to tell them apart from
    // the bytes.
    for (const qv::ByteView form : {qv::ByteView(stored), qv::as_bytes(json_text)}) {
      auto back = qv::protocol::session_snapshot_from_stored(form);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(text_of(qv::protocol::session_snapshot_to_json(*back)), json_text);
    }
  }
  // A secret key that is not hex stayed in the JSON, and reads as it was given.
  auto odd = with_keys({"odd"});
  odd.ratchet.kem_self = SecretString("xyz");
  auto back = qv::protocol::session_snapshot_from_stored(stored_in_json_form(odd));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(std::string_view(*back->ratchet.kem_self), "xyz");
}

TEST(SessionSnapshot, AStoredFormThatDoesNotFrameFails) {
  const auto s = with_keys({"all", true, true, true, true});
  const auto stored = stored_in_json_form(s);
  // The form is one leading byte, an eight-byte length, the JSON without its KEM keys, then the
  // mask of keys that follow. If that JSON were 1000 bytes long, the mask would be at index 1009.
  const std::size_t mask_at = 1 + 8 + text_of(qv::protocol::session_snapshot_to_json(with_keys({"none"}))).size();
  ASSERT_LT(mask_at, stored.size());
  // Four keys set four bits; this also proves the computed position before the cases below alter
  // the byte there.
  ASSERT_EQ(stored[mask_at], 0x0f);
  auto changed = [&](auto&& change) {
    qv::SecretBytes copy = stored;
    change(copy);
    return copy;
  };
  // A key in the JSON and after it too.
  auto in_json = with_keys({"peer in json", false, false, false, true});
  // Built by hand: the JSON still names `kem_peer`, and the mask 0x08 announces the same key again
  // after it.
  const auto twice = [&] {
    qv::SecretByteWriter w;
    w.u8(0x01).framed(qv::protocol::session_snapshot_to_json(in_json)).u8(0x08).framed(*in_json.ratchet.kem_peer);
    return w.finish();
  }();
  // Setting 0x10 announces a fifth key. Cutting right after the mask leaves four keys announced
  // and none present, and five bytes end inside the eight-byte length. All six cases must give the
  // same error.
  const std::vector<std::pair<const char*, qv::SecretBytes>> casi = {
      {"the last byte gone", changed([](auto& b) { b.pop_back(); })},
      {"a byte after the keys", changed([](auto& b) { b.push_back(0); })},
      {"a key the form does not know", changed([&](auto& b) { b[mask_at] = static_cast<std::uint8_t>(b[mask_at] | 0x10); })},
      {"a key said to follow that does not", changed([&](auto& b) { b.resize(mask_at + 1); })},
      {"the JSON's length past the end", changed([](auto& b) { b.resize(5); })},
      {"a key both in the JSON and after it", twice},
  };
  for (const auto& [nome, forma] : casi) {
    auto got = qv::protocol::session_snapshot_from_stored(forma);
    ASSERT_FALSE(got) << nome;
    EXPECT_EQ(got.error().text(), "sessione salvata che non si legge") << nome;
  }
}

// Satisfied when `out << value` compiles for a const value, so the negated checks below fail the
// build as soon as someone adds a stream operator.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) { out << value; };

TEST(SessionSnapshot, NeverPrints) {
  static_assert(!fmt::is_formattable<SessionSnapshot>::value);
  static_assert(!fmt::is_formattable<RatchetSnapshot>::value);
  static_assert(!Streamable<SessionSnapshot>);
  static_assert(!Streamable<RatchetSnapshot>);
}

}  // namespace
