/*
 * Exercises the account's key and identity, the chain heads kept for a peer and for the account
 * itself, and the list of the account's own chain acts. Values are put through the store's
 * functions and then checked both through the getters and as the exact text in meta. Damaged
 * values are written directly into meta, where the getters must read them as absent. Keys come
 * from fixed seeds, so an identity matches an account key exactly when both use the same seed
 * number.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;

const protocol::IdentityAddress kPeer{protocol::RealmId::public_realm(),
                                      *Uuid::parse("0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10")};

Key32 verifying_of(std::uint8_t seed) { return crypto::ed25519_public_from_seed(test::root_key(seed)); }

// The verifying half equals verifying_of with the same seed, which is what the matching checks
// below rest on.
protocol::IdentityPublic identity_of(std::uint8_t seed) {
  return {verifying_of(seed), crypto::x25519_public(test::root_key(seed))};
}

Digest32 hash_of(std::uint8_t v) {
  Digest32 h;
  h.fill(v);
  return h;
}

class AccountTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST_F(AccountTest, OnlyAValidVerifyingKeyReadsAsTheAccountKey) {
  EXPECT_EQ(must(chiave_account_get(store)), std::nullopt);
  // The encoding of the Ed25519 neutral point: 32 bytes long like a real key, so a check on length
  // alone would accept it.
  Bytes small_order(32, 0);
  small_order[0] = 1;
  for (const Bytes& bad : {Bytes(31, 7), small_order}) {
    must(meta_put(store, "chiave_account", bad));
    EXPECT_EQ(must(chiave_account_get(store)), std::nullopt);
  }
  // The bad value is removed first, so that the first init starts from no key.
  must(meta_delete(store, "chiave_account"));
  must(chiave_account_init(store, verifying_of(2)));
  // A second init must not replace the key: seed 2 stays.
  must(chiave_account_init(store, verifying_of(3)));
  EXPECT_EQ(must(chiave_account_get(store)), verifying_of(2));
}

TEST_F(AccountTest, ReplacingTheKeyDropsWhatNoLongerMatches) {
  // A private record made from seed 2, so it belongs to verifying_of(2) and should last only as
  // long as that key does.
  auto private_json = must(stored_identity_encode(kPeer, "anna.1", test::root_key(2), test::root_key(2)));
  must(meta_put(store, "chiave_account_privata", private_json));

  // The key put here matches the private record, which stays, and the identity given with it is
  // stored.
  must(chiave_account_put(store, verifying_of(2), identity_of(2)));
  EXPECT_TRUE(must(meta_get(store, "chiave_account_privata")));
  EXPECT_EQ(must(identita_account_get(store)), identity_of(2));

  // Without an identity the stored one always goes.
  must(chiave_account_put(store, verifying_of(2), std::nullopt));
  EXPECT_EQ(must(meta_get(store, "identita_account")), std::nullopt);

  // The key moves to seed 3 while the identity is still of seed 2: the private record goes, and
  // the identity is not stored because it does not match the new key.
  must(chiave_account_put(store, verifying_of(3), identity_of(2)));
  EXPECT_EQ(must(meta_get(store, "chiave_account_privata")), std::nullopt);
  EXPECT_EQ(must(meta_get(store, "identita_account")), std::nullopt);
}

TEST_F(AccountTest, TheAccountIdentityHoldsOnlyWhileItMatchesTheKey) {
  // With no account key there is nothing to match, so the put answers false and not an error; the
  // same goes for an identity of another seed.
  EXPECT_FALSE(must(identita_account_put(store, identity_of(2))));
  must(chiave_account_init(store, verifying_of(2)));
  EXPECT_FALSE(must(identita_account_put(store, identity_of(3))));
  EXPECT_TRUE(must(identita_account_put(store, identity_of(2))));
  EXPECT_EQ(std::string(as_text(bytes_of(*must(meta_get(store, "identita_account"))))),
            fmt::format(R"({{"verifying":"{}","dh":"{}"}})", to_hex(identity_of(2).verifying),
                        to_hex(identity_of(2).dh)));
  // Changing the key underneath shows that the match is checked on reading too, not only when the
  // identity is stored.
  must(meta_put(store, "chiave_account", verifying_of(3)));
  EXPECT_EQ(must(identita_account_get(store)), std::nullopt);
  must(meta_put(store, "chiave_account", verifying_of(2)));
  // Text after a complete JSON value makes the whole record unreadable.
  must(meta_put(store, "identita_account", to_bytes("{} x")));
  EXPECT_EQ(must(identita_account_get(store)), std::nullopt);
}

TEST_F(AccountTest, ChainHeadsOnlyMoveForward) {
  must(catena_account_put(store, kPeer, {7, hash_of(1)}, identity_of(2)));
  // Position 5 comes after 7 was stored, so it is ignored even though its hash is different.
  must(catena_account_put(store, kPeer, {5, hash_of(9)}, std::nullopt));
  EXPECT_EQ(must(catena_account_get(store, kPeer)), (TestaCatena{7, hash_of(1)}));
  // The same head without an identity keeps the stored identity.
  must(catena_account_head_put(store, kPeer, {7, hash_of(1)}));
  EXPECT_EQ(must(catena_account_identita_get(store, kPeer)), identity_of(2));
  // Another hash at the same position replaces the head and drops the identity.
  must(catena_account_head_put(store, kPeer, {7, hash_of(2)}));
  EXPECT_EQ(must(catena_account_get(store, kPeer)), (TestaCatena{7, hash_of(2)}));
  EXPECT_EQ(must(catena_account_identita_get(store, kPeer)), std::nullopt);
  // One record per peer is expected, and the dropped identity must leave no member behind in its
  // text, not even a null.
  auto keys = must(meta_keys_with_prefix(store, "catena_account:"));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(std::string(as_text(bytes_of(*must(meta_get(store, keys[0]))))),
            R"({"numero":7,"hash":")" + to_hex(hash_of(2)) + R"("})");
}

TEST_F(AccountTest, UnreadableHeadsReadAsAbsent) {
  // In turn: the hash is missing, the hash is too short, and the text is not JSON.
  for (std::string_view bad : {R"({"numero":1})", R"({"numero":1,"hash":"abcd"})", "x"}) {
    must(meta_put(store, kCatenaPropria, as_bytes(bad)));
    EXPECT_EQ(must(catena_account_record_get(store, kCatenaPropria)), std::nullopt) << bad;
  }
  // An unreadable record must not stand in the way of a new head, even one at position 1.
  must(catena_account_record_put(store, kCatenaPropria, {1, hash_of(3)}, std::nullopt));
  EXPECT_EQ(must(catena_account_record_get(store, kCatenaPropria)), (TestaCatenaSalvata{1, hash_of(3), std::nullopt}));
}

// Acts differ by their number and by the hash derived from it. From number 2 on they also carry
// firma_chiave_prima, while firma_riserva_prima is never set, so both forms of an optional
// signature occur in a list.
protocol::AttoCatena act(std::uint64_t numero) {
  protocol::AttoCatena a;
  a.address = kPeer;
  a.numero = numero;
  a.precedente = to_hex(hash_of(static_cast<std::uint8_t>(numero)));
  a.specie = 1;
  a.chiave = identity_of(2);
  a.riserva = verifying_of(3);
  a.at_ms = 1000 + numero;
  a.firma_chiave.fill(4);
  a.firma_riserva.fill(5);
  if (numero > 1) {
    a.firma_chiave_prima = Sig64{};
    a.firma_chiave_prima->fill(6);
  }
  return a;
}

TEST_F(AccountTest, OwnChainActsNeverShrink) {
  EXPECT_TRUE(must(catena_propria_atti_get(store)).empty());
  std::vector<protocol::AttoCatena> four{act(1), act(2), act(3), act(4)};
  must(catena_propria_atti_put(store, four));
  EXPECT_EQ(must(catena_propria_atti_get(store)), four);
  // Three acts against four stored: the put succeeds but leaves the longer list in place.
  must(catena_propria_atti_put(store, {act(1), act(2), act(3)}));
  EXPECT_EQ(must(catena_propria_atti_get(store)), four);
  std::vector<protocol::AttoCatena> other{act(5), act(6), act(7), act(8)};
  // Four different acts replace the four stored ones, so an equal length is enough and the rule
  // compares length, not content.
  must(catena_propria_atti_put(store, other));
  EXPECT_EQ(must(catena_propria_atti_get(store)), other);
  auto text = std::string(as_text(bytes_of(*must(meta_get(store, "catena_account_propria_atti")))));
  // An optional signature that no act has is left out of the text, while the one carried by later
  // acts is written.
  EXPECT_EQ(text.find("firma_riserva_prima"), std::string::npos);
  EXPECT_NE(text.find("\"firma_chiave_prima\""), std::string::npos);
  must(meta_put(store, "catena_account_propria_atti", to_bytes("[] x")));
  EXPECT_TRUE(must(catena_propria_atti_get(store)).empty());
}

// The stored acts read back from their object form with the optional signatures absent, null
// or given, and from the array form only when it is whole: the signatures that follow the
// optional ones are needed, so a short array never reads.
TEST_F(AccountTest, OwnChainActsReadTheirStoredForms) {
  // Act 1 has neither optional signature, so its stored object has 9 members; the array form
  // counts both and has 11 elements.
  const auto first = act(1);
  const auto second = act(2);
  must(catena_propria_atti_put(store, {first}));
  const auto object = protocol::json::parse_value(
      as_text(bytes_of(*must(meta_get(store, "catena_account_propria_atti")))), protocol::json::ValueForm::Buffered);
  ASSERT_TRUE(object);
  const auto& members =
      std::get<protocol::json::Value::Object>(std::get<protocol::json::Value::Array>(object->data)[0].data);
  ASSERT_EQ(members.size(), 9u);

  auto object_with = [&](std::string_view extra) {
    std::string out = "[{";
    for (const auto& m : members) {
      // The text starts with two characters, "[{", so a comma goes before each member except the
      // first.
      if (out.size() > 2) out += ',';
      out += "\"" + m.key + "\":" + protocol::json::to_json(m.value);
    }
    return out + std::string(extra) + "}]";
  };
  // The members in the order of the array form, the two optional signatures as given.
  auto array_of = [&](std::size_t length, std::string_view chiave_prima) {
    // Builds all 11 elements and writes only the first length of them, so a smaller length cuts
    // elements off the end.
    std::vector<std::string> elements;
    for (const auto& m : members) {
      // The optional pair stands just before firma_chiave in the array form; the second of the two
      // is null in each case.
      if (m.key == "firma_chiave") {
        elements.emplace_back(chiave_prima);
        elements.emplace_back("null");
      }
      elements.push_back(protocol::json::to_json(m.value));
    }
    std::string out = "[[";
    for (std::size_t i = 0; i < length; ++i) out += (i ? "," : "") + elements[i];
    return out + "]]";
  };
  const std::string chiave_prima = "\"" + to_hex(*second.firma_chiave_prima) + "\"";
  // What must be read when the signature is given: act 1 with only that field taken from act 2.
  auto with_chiave_prima = first;
  with_chiave_prima.firma_chiave_prima = second.firma_chiave_prima;

  // An absent and a null signature must read the same in the object form. In the array form only
  // the full 11 elements read; from 10 down to 7 the required signatures at the end are cut, and
  // no acts come back.
  const struct {
    std::string text;
    std::optional<protocol::AttoCatena> read;
  } cases[] = {
      {object_with(""), first},
      {object_with(",\"firma_chiave_prima\":null,\"firma_riserva_prima\":null"), first},
      {object_with(",\"firma_chiave_prima\":" + chiave_prima), with_chiave_prima},
      {array_of(11, "null"), first},
      {array_of(11, chiave_prima), with_chiave_prima},
      {array_of(10, "null"), std::nullopt},
      {array_of(9, "null"), std::nullopt},
      {array_of(8, "null"), std::nullopt},
      {array_of(7, "null"), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case overwrites the stored text directly, since catena_propria_atti_put would write
    // only its own form.
    must(meta_put(store, "catena_account_propria_atti", to_bytes(c.text)));
    const auto acts = must(catena_propria_atti_get(store));
    if (c.read) {
      EXPECT_EQ(acts, std::vector<protocol::AttoCatena>{*c.read}) << c.text;
    } else {
      EXPECT_TRUE(acts.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::store
