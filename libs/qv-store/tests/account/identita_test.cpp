/*
 * Covers saving and loading the account identity, the device id, and small values kept as decimal
 * text in the meta table. The first identity save also creates the device id, and until then both
 * loaders report NoIdentity. Most tests plant raw values with meta_put and check how strictly each
 * reader takes them: a malformed identity or device id is an error, while a malformed decimal
 * reads as 0.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;

const protocol::IdentityAddress kAddress{protocol::RealmId::public_realm(),
                                         *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};

SecretKey32 filled(std::uint8_t v) { return test::root_key(v); }

// Builds the exact text identity_save writes, so it serves both as expected output and as input
// with altered secrets. Doubled braces are literal braces to fmt; only the two "{}" are filled in.
std::string stored_json(std::string_view seed, std::string_view secret) {
  return fmt::format(R"({{"address":{{"realm":{{"kind":"public"}},"aci":"0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10"}},)"
                     R"("username":"anna.1","signing_seed":"{}","dh_secret":"{}"}})",
                     seed, secret);
}

class IdentityTest : public test::StoreTest {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST_F(IdentityTest, SaveAndLoadGiveTheSameAccountAndKeys) {
  EXPECT_FALSE(must(identity_exists(store)));
  EXPECT_EQ(identity_load(store).error().kind, StoreError::Kind::NoIdentity);
  must(identity_save(store, kAddress, "anna.1", filled(3), filled(4)));
  EXPECT_TRUE(must(identity_exists(store)));
  auto id = must(identity_load(store));
  EXPECT_EQ(id.address, kAddress);
  EXPECT_EQ(id.username, "anna.1");
  EXPECT_EQ(id.keys.signing_seed, filled(3));
  EXPECT_EQ(id.keys.dh_secret, filled(4));
  // The stored JSON has no public key, so loading has to derive it from the signing seed.
  EXPECT_EQ(id.keys.verifying, crypto::ed25519_public_from_seed(filled(3)));
  auto json = std::string(as_text(bytes_of(*must(meta_get(store, "identity")))));
  EXPECT_EQ(json, stored_json(to_hex(filled(3).view()), to_hex(filled(4).view())));
}

TEST_F(IdentityTest, TheFirstSaveGivesADeviceIdThatLaterSavesKeep) {
  EXPECT_EQ(device_id_get(store).error().kind, StoreError::Kind::NoIdentity);
  must(identity_save(store, kAddress, "anna.1", filled(3), filled(4)));
  auto raw = bytes_of(*must(meta_get(store, "device_id")));
  std::string text(as_text(raw));
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text, Uuid::parse(text)->text());
  // In the 36-character form, index 14 holds the version digit and index 19 the variant, so these
  // checks expect a random version 4 UUID.
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos);
  // A new username and new keys must not change the device id.
  must(identity_save(store, kAddress, "anna.2", filled(5), filled(6)));
  EXPECT_EQ(bytes_of(*must(meta_get(store, "device_id"))), raw);
}

TEST_F(IdentityTest, StoredSecretsAreDecodedStrictly) {
  // Covers a 32-byte seed written as 64 hex digits. Upper case is accepted. An odd length (63) or
  // non-hex letters ("zz") give CannotOpen, while 62 valid digits decode to 31 bytes, and that
  // wrong length gives Protocol instead.
  struct Case {
    std::string seed;
    std::optional<StoreError::Kind> error;
  };
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  const Case cases[] = {
      {std::string(64, 'A'), std::nullopt},
      {std::string(63, 'a'), StoreError::Kind::CannotOpen},
      {std::string(62, 'a').append("zz"), StoreError::Kind::CannotOpen},
      {std::string(62, 'a'), StoreError::Kind::Protocol},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) {
    // The other secret is well formed, so the outcome depends on the seed alone.
    must(meta_put(store, "identity", as_bytes(stored_json(c.seed, std::string(64, '1')))));
    auto r = identity_load(store);
    if (!c.error) {
      EXPECT_TRUE(r) << c.seed;
    } else {
      ASSERT_FALSE(r) << c.seed;
      EXPECT_EQ(r.error().kind, *c.error) << c.seed;
    }
  }
  must(meta_put(store, "identity", as_bytes(R"({"username":"x"})")));
  EXPECT_EQ(identity_load(store).error().kind, StoreError::Kind::Serialization);
}

TEST_F(IdentityTest, AnUnreadableIdentityQuotesNoneOfItsValues) {
  const std::string seed(64, 'c');
  // The seed where the address belongs: the reader's text would quote it.
  auto json = R"({"address":")" + seed + R"(","username":"anna.1","signing_seed":")" + seed + R"(","dh_secret":"x"})";
  must(meta_put(store, "identity", as_bytes(json)));
  auto r = identity_load(store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreError::Kind::Serialization);
  // Error text may end up in logs or on screen, so the secret must not appear in it. The next
  // check wants the message to stay useful: the kind of mismatch is still named, with an ellipsis
  // in place of the value.
  EXPECT_EQ(r.error().text().find(seed), std::string::npos) << r.error().text();
  EXPECT_NE(r.error().text().find("invalid type: string \"\u2026\""), std::string::npos) << r.error().text();
}

TEST_F(IdentityTest, DeviceIdReadsEveryStandardForm) {
  auto id = *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10");
  for (std::string_view form : {"0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10", "0b5a8a5e3c354bd29d2a5b41f7c54a10",
                                "{0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10}",
                                "urn:uuid:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10"}) {
    must(meta_put(store, "device_id", as_bytes(form)));
    EXPECT_EQ(must(device_id_get(store)), id) << form;
  }
  // The second value is not valid UTF-8, so it fails before it could be parsed as an id.
  for (std::string_view bad : {"non un uuid", "\xff\xfe"}) {
    must(meta_put(store, "device_id", as_bytes(bad)));
    EXPECT_EQ(device_id_get(store).error().kind, StoreError::Kind::CannotOpen);
  }
  must(device_id_put(store, id));
  // Whatever form was stored before, a put writes the lower-case hyphenated one.
  EXPECT_EQ(bytes_of(*must(meta_get(store, "device_id"))), to_bytes(id.text()));
}

TEST_F(IdentityTest, DecimalValues) {
  // A leading plus and the 64-bit maximum are accepted. A minus, a trailing space, an empty value,
  // one past the maximum and a byte that is not UTF-8 read as 0, the same as a missing key.
  struct Case {
    std::optional<std::string> stored;
    std::uint64_t value;
  };
  const Case cases[] = {
      {std::nullopt, 0},  {"+7", 7},   {"-7", 0}, {"7 ", 0},
      {"", 0},            {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},     {"\xff", 0},
  };
  for (const auto& c : cases) {
    // The absent case deletes the key, so it does not depend on what an earlier case left behind.
    if (c.stored) must(meta_put(store, "n", as_bytes(*c.stored)));
    else must(meta_delete(store, "n"));
    EXPECT_EQ(must(meta_decimal_get(store, "n")), c.value) << c.stored.value_or("(assente)");
  }
}

TEST_F(IdentityTest, ConfirmedGenerationOnlyGrows) {
  must(generazione_confermata_raise(store, 9));
  // A lower generation is ignored without an error, leaving 9.
  must(generazione_confermata_raise(store, 5));
  EXPECT_EQ(bytes_of(*must(meta_get(store, "generazione_confermata"))), to_bytes("9"));
  // As text "10" sorts before "9", so this step fails unless the values are compared as numbers.
  must(generazione_confermata_raise(store, 10));
  EXPECT_EQ(must(meta_decimal_get(store, "generazione_confermata")), 10u);
  // Raising must not leave a transaction open on the connection.
  EXPECT_TRUE(store.connection().autocommit());
}

TEST_F(IdentityTest, ClearingAbsentLeavesMarkerSucceeds) {
  // The marker has not been set yet, and clearing it must still succeed.
  must(foglie_da_rifare_clear(store));
  must(meta_put(store, "foglie_da_rifare", to_bytes("1")));
  must(foglie_da_rifare_clear(store));
  EXPECT_EQ(must(meta_get(store, "foglie_da_rifare")), std::nullopt);
}

}  // namespace
}  // namespace qv::store
