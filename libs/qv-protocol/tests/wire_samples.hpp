/*
 * Builds C++ records beside the JSON text each must give, with helpers that compare the two. The
 * texts are spelled by hand, not produced by the writer, so a record and its text have to be
 * edited together. Byte arrays repeat one value that differs between the members of a record, so
 * swapped members show. expect_reads_as covers accepted input and expect_fails refused input,
 * while array_form turns an object text into its array spelling.
 */
#pragma once
// Representative wire records and their exact written texts, shared by the record tests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol::test {

// Pairs with hex_run: bytes32(0x5a) is written as hex_run("5a", 32).
inline std::array<std::uint8_t, 32> bytes32(std::uint8_t b) {
  std::array<std::uint8_t, 32> a;
  a.fill(b);
  return a;
}
inline Sig64 bytes64(std::uint8_t b) {
  Sig64 a;
  a.fill(b);
  return a;
}
// `pair` (two hex digits) n times.
inline std::string hex_run(std::string_view pair, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += pair;
  return out;
}
// GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
inline std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }
#pragma GCC diagnostic pop

// Dereferences the parse result directly, so the text has to be a well-formed UUID.
inline Uuid uuid(std::string_view text) { return *Uuid::parse(text); }

// kAci and kTenant feed both the value, through uuid(), and the expected text, so one edit moves
// both sides.
inline const std::string kAci = "11111111-2222-3333-4444-555555555555";
inline const std::string kTenant = "00000000-0000-0000-0000-000000000007";
inline const std::string kDevice = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

inline IdentityAddress sample_address() { return {RealmId::tenant(uuid(kTenant)), uuid(kAci)}; }
inline std::string address_json() {
  return R"({"realm":{"kind":"tenant","id":")" + kTenant + R"("},"aci":")" + kAci + R"("})";
}

inline IdentityPublic sample_identity() { return {bytes32(0x5a), bytes32(0x5b)}; }
inline std::string identity_json() {
  return R"({"verifying":")" + hex_run("5a", 32) + R"(","dh":")" + hex_run("5b", 32) + R"("})";
}

// Every member present: recipients, a required capability, a fallback, a nonce, one KEM member.
inline Envelope sample_envelope() {
  Envelope e;
  e.version = 2;
  e.realm_id = RealmId::tenant(uuid(kTenant));
  e.policy = {"acme.example", 3, bytes32(0x0d)};
  e.archive_recipients = {{"archivio", bytes32(0xa1)}};
  e.disclosure_class = DisclosureClass::Archived;
  e.capabilities = 5;
  e.required_capability = 4;
  e.fallback_text = "testo";
  e.franking = {bytes32(0x0f), bytes32(0x0e), bytes32(7), 1700000000000};
  // kem_public is set and the KEM member after it is not; the unset one does not appear in the
  // text.
  e.payload.header = {bytes32(0x0a), 1, 2, Bytes{1, 2, 3}, std::nullopt};
  e.payload.ciphertext = {9, 0, 255};
  return e;
}
inline std::string envelope_json() {
  // n_f is written as an array of 32 numbers, [7,7,...], unlike its neighbours t_f and r_f, which
  // are hex strings.
  std::string n_f = "[";
  for (int i = 0; i < 32; ++i) n_f += i ? ",7" : "7";
  n_f += "]";
  return R"({"version":2,"realm_id":{"kind":"tenant","id":")" + kTenant +
         R"("},"policy":{"domain":"acme.example","epoch":3,"digest":")" + hex_run("0d", 32) +
         R"("},"archive_recipients":[{"label":"archivio","public_key":")" + hex_run("a1", 32) +
         R"("}],"disclosure_class":"archived","capabilities":5,"required_capability":4,"fallback_text":"testo",)"
         R"("franking":{"t_f":")" + hex_run("0f", 32) + R"(","r_f":")" + hex_run("0e", 32) + R"(","n_f":)" + n_f +
         R"(,"sent_at_ms":1700000000000},"payload":{"header":{"ratchet_key":")" + hex_run("0a", 32) +
         R"(","previous_chain_length":1,"number":2,"kem_public":"010203"},"ciphertext":[9,0,255]}})";
}

// Nothing optional present.
inline Envelope bare_envelope() {
  // Members not assigned here rely on their defaults, which the text below spells as empty lists,
  // zero, none and null.
  Envelope e;
  e.version = 2;
  e.realm_id = RealmId::public_realm();
  e.policy = {"PUBLIC", 0, bytes32(0)};
  e.franking = {bytes32(1), bytes32(2), std::nullopt, 0};
  e.payload.header.ratchet_key = bytes32(3);
  return e;
}
inline std::string bare_envelope_json() {
  // The unset required_capability, fallback_text and n_f are written as null, while the unset KEM
  // members of the header are left out.
  return R"({"version":2,"realm_id":{"kind":"public"},"policy":{"domain":"PUBLIC","epoch":0,"digest":")" +
         hex_run("00", 32) +
         R"("},"archive_recipients":[],"disclosure_class":"none","capabilities":0,"required_capability":null,)"
         R"("fallback_text":null,"franking":{"t_f":")" + hex_run("01", 32) + R"(","r_f":")" + hex_run("02", 32) +
         R"(","n_f":null,"sent_at_ms":0},"payload":{"header":{"ratchet_key":")" + hex_run("03", 32) +
         R"(","previous_chain_length":0,"number":0},"ciphertext":[]}})";
}

inline InitialMessage sample_initial() {
  InitialMessage m;
  m.sender = sample_address();
  m.sender_identity = sample_identity();
  m.ephemeral = bytes32(0xe0);
  m.signed_prekey_id = 11;
  m.one_time_prekey_id = 12;
  m.kem_prekey_id = 13;
  m.kem_ciphertext = {0xc0, 0xff, 0xee};
  m.sender_username_hint = "ada";
  return m;
}
inline std::string initial_json() {
  // kem_ciphertext is written as hex, whereas the envelope's ciphertext is an array of numbers.
  return R"({"sender":)" + address_json() + R"(,"sender_identity":)" + identity_json() + R"(,"ephemeral":")" +
         hex_run("e0", 32) +
         R"(","signed_prekey_id":11,"one_time_prekey_id":12,"kem_prekey_id":13,"kem_ciphertext":"c0ffee",)"
         R"("sender_username_hint":"ada"})";
}

// The array form of a written text: every object becomes the array of its member values,
// in the order written. Valid where no member is left out before a later one.
inline std::string array_form(std::string_view object_text) {
  // The argument has to be valid JSON, since the parsed value is dereferenced below.
  auto held = json::parse_value(object_text, json::ValueForm::Buffered);
  EXPECT_TRUE(held) << held.error().text();
  // A static member function can call itself by name, which the nesting needs. Objects lose their
  // names and keep their order: {"a":1,"b":{"c":2}} becomes [1,[2]].
  struct Conv {
    static json::Value run(const json::Value& v) {
      if (const auto* o = v.get_if<json::Value::Object>()) {
        json::Value::Array out;
        for (const auto& m : *o) out.push_back(run(m.value));
        return json::Value{std::move(out)};
      }
      // Arrays are rebuilt too, because their elements may be objects.
      if (const auto* a = v.get_if<json::Value::Array>()) {
        json::Value::Array out;
        for (const auto& e : *a) out.push_back(run(e));
        return json::Value{std::move(out)};
      }
      return v;
    }
  };
  return json::to_json(Conv::run(*held));
}

// Reads `text` as T, then checks the value and that it writes back as `golden`.
template <class T>
void expect_reads_as(std::string_view text, const T& expected, std::string_view golden) {
  auto got = json::from_json<T>(text);
  // On failure this leaves only the helper, before the result is dereferenced; the calling test
  // goes on.
  ASSERT_TRUE(got) << got.error().text() << "\n  for " << text;
  EXPECT_TRUE(*got == expected) << text;
  // The golden text may differ from the input, which ties every accepted spelling to one written
  // form.
  EXPECT_EQ(json::to_json(*got), golden);
}

struct Malformed {
  std::string text;
  std::string error;
};

// The error's message, without the position that a text reader adds.
template <class T>
void expect_fails(const Malformed& c) {
  auto got = json::from_json<T>(c.text);
  // Stops here if the text was read, as there is then no error to compare.
  ASSERT_FALSE(got) << "read: " << c.text;
  EXPECT_EQ(got.error().message, c.error) << c.text;
}

}  // namespace qv::protocol::test
