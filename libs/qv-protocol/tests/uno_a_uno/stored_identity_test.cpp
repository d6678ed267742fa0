// The private identity record against its exact text: the seeds are taken as any text without
// decoding, only white space may follow, and the seeds live in wiped storage and never print.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/uno_a_uno/stored_identity.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

const std::string kAddressJson = R"({"realm":{"kind":"public"},"aci":"0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10"})";
// The same address as kAddressJson, as a value; the two must change together.
const IdentityAddress kAddress{RealmId::public_realm(), test::uuid("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};

// Splices both arguments in as they stand, without escaping, so they must not hold a quote or a
// backslash. The member order is the one the writer uses.
std::string record(std::string_view seed, std::string_view secret) {
  return R"({"address":)" + kAddressJson + R"(,"username":"anna.1","signing_seed":")" + std::string(seed) +
         R"(","dh_secret":")" + std::string(secret) + R"("})";
}

// Gives the error message when reading fails and otherwise the text written back, so the table
// below needs one string per row. The result is a std::string of its own because written ends with
// this call.
std::string outcome(std::string_view text) {
  auto got = stored_identity_from_json(as_bytes(text));
  if (!got) return got.error().message;
  const auto written = stored_identity_to_json(*got);
  return std::string(as_text(written));
}

// The array form and reordered members end in the same golden text. Two rows patch a finished
// record: the 00 before the closing brace is dh_secret, which becomes null, and the 00 before a
// comma is signing_seed, which becomes 3.
TEST(StoredIdentity, ReadsAndWritesItsExactText) {
  const std::string seed = test::hex_run("03", 32);
  const std::string secret = test::hex_run("04", 32);
  const std::string golden = record(seed, secret);
  struct Case {
    std::string text;
    std::string outcome;
  };
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {golden, golden},
      {golden + "\n", golden},
      {" \t\r\n" + golden + " \r\n\t", golden},
      {R"({"dh_secret":")" + secret + R"(","signing_seed":")" + seed + R"(","username":"anna.1","address":)" +
           kAddressJson + R"(,"altro":[1,{"x":null}]})",
       golden},
      {"[" + kAddressJson + R"(,"anna.1",")" + seed + R"(",")" + secret + R"("])", golden},
      // The reader keeps the texts as they are: decoding belongs to the loader.
      {record("", "ZZ"), record("", "ZZ")},
      {record(test::hex_run("AB", 32), secret), record(test::hex_run("AB", 32), secret)},

      {golden + "x", "trailing characters"},
      {golden + golden, "trailing characters"},
      {R"({"address":)" + kAddressJson + R"(,"username":"anna.1","signing_seed":"00"})", "missing field `dh_secret`"},
      {R"({"username":"anna.1"})", "missing field `address`"},
      {"[" + kAddressJson + R"(,"anna.1","00"])", "invalid length 3, expected struct StoredIdentity with 4 elements"},
      {R"({"address":)" + kAddressJson + R"(,"address":)" + kAddressJson + "}", "duplicate field `address`"},
      {record("00", "00").replace(record("00", "00").find("\"00\"}"), 4, "null}"),
       "invalid type: null, expected a string"},
      {record("00", "00").replace(record("00", "00").find("\"00\","), 4, "3"), "invalid type: integer `3`, expected a string"},
      {"null", "invalid type: null, expected struct StoredIdentity"},
      {"", "EOF while parsing a value"},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

TEST(StoredIdentity, SeedsLiveInWipedStorage) {
  // These checks are settled at compile time: changing a seed to a plain string stops the build.
  // The written text is covered as well, since it contains both seeds.
  static_assert(std::is_same_v<decltype(StoredIdentity::signing_seed), SecretString>);
  static_assert(std::is_same_v<decltype(StoredIdentity::dh_secret), SecretString>);
  static_assert(std::is_same_v<decltype(stored_identity_to_json(std::declval<const StoredIdentity&>())), SecretBytes>);
  const std::string text = record(test::hex_run("03", 32), test::hex_run("04", 32));
  const SecretBytes opened(text.begin(), text.end());
  auto got = stored_identity_from_json(opened);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->address, kAddress);
  EXPECT_EQ(got->username, "anna.1");
  // The seeds still hold their 64 hex digits, not 32 decoded bytes.
  EXPECT_EQ(std::string_view(got->signing_seed), test::hex_run("03", 32));
  EXPECT_EQ(std::string_view(got->dh_secret), test::hex_run("04", 32));
}

// Holds when writing a T to a stream compiles; the expression itself is never run.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) { out << value; };

// The body has only compile-time checks, so a formatter or a stream operator added for
// StoredIdentity in the included headers breaks the build, not a run.
TEST(StoredIdentity, NeverPrints) {
  static_assert(!fmt::is_formattable<StoredIdentity>::value);
  static_assert(!Streamable<StoredIdentity>);
}

}  // namespace
}  // namespace qv::protocol
