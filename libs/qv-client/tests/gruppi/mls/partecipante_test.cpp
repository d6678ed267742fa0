/*
 * Saves a participant as state text and builds it again, then breaks the text in several ways to
 * see which error comes back. A state holds the signer as hex and the storage as a JSON list of
 * hex pairs; participant_storage_snapshot writes it and participant_from_state reads it, while
 * parse_storage_text is also tried alone. The last test looks at the credential made from a
 * participant, whose identity is the member record as JSON.
 */
#include "gruppi/mls/partecipante.hpp"

#include <gtest/gtest.h>

#include "prova_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"

namespace qv::client::gruppi::mls {
namespace {

SecretString secret(std::string_view text) { return SecretString(text.begin(), text.end()); }

// Of two pairs with the same key the first stays, because emplace doesn't overwrite;
// parse_storage_text does the opposite.
qv::mls::Storage::Map entries_of(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  qv::mls::Storage::Map out;
  for (const auto& [k, v] : pairs) out.emplace(to_bytes(k), SecretBytes(v.begin(), v.end()));
  return out;
}

TEST(Participant, EmptyStorageAndFallbackListRoundTrip) {
  auto p = prova::participant("anna");
  auto state = participant_storage_snapshot(*p);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(std::string_view(state->storage), "[]");
  const auto json = protocol::json::to_json(*state);
  // An empty fallback list is left out of the JSON altogether and has to read back as empty, not
  // as an error.
  EXPECT_EQ(json.find("ripiego"), std::string::npos);
  auto back = participant_from_state(*protocol::parse_participant_state(as_bytes(json)));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE((*back)->storage().entries().empty());
  EXPECT_TRUE((*back)->with_ripiego([](const auto& l) { return l.empty(); }));
}

TEST(Participant, SnapshotRebuildSnapshotKeepsEverything) {
  // The second key ends in an unprintable byte and neither list is empty, so a part lost or
  // altered on the way would show when the two snapshots are compared.
  auto p = std::make_unique<Participant>(prova::member("anna", prova::new_address()), Signer::generate(),
                                         entries_of({{"a", "1"}, {"key_package\x01", "2"}}),
                                         std::vector<std::string>{"20aa"},
                                         std::vector<protocol::Ripiego>{{"20bb", 5, true}});
  auto first = participant_storage_snapshot(*p);
  ASSERT_TRUE(first) << first.error().text();
  auto rebuilt = participant_from_state(*first);
  ASSERT_TRUE(rebuilt) << rebuilt.error().text();
  EXPECT_EQ((*rebuilt)->storage().entries(), p->storage().entries());
  EXPECT_EQ((*rebuilt)->signer().public_key, p->signer().public_key);
  auto second = participant_storage_snapshot(**rebuilt);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
}

TEST(Participant, UnreadableStates) {
  auto p = prova::participant("anna");
  const auto good = participant_storage_snapshot(*p).value();
  const std::string signer(good.signer);
  // The signer's last four digits name the signature scheme, so a case can swap them for 0804 or
  // add a byte after them. `text` is only the start of the expected error, which is why the
  // cut-short case can stop at the colon.
  const struct {
    const char* name;
    SecretString signer;
    SecretString storage;
    std::string_view text;
  } cases[] = {
      {"odd signer", secret(signer + "0"), good.storage, "credenziale non interpretabile"},
      {"non-hex signer", secret("zz" + signer.substr(2)), good.storage, "credenziale non interpretabile"},
      {"byte after the scheme", secret(signer + "00"), good.storage, "errore di serializzazione: 1 byte in piu"},
      {"another scheme", secret(signer.substr(0, signer.size() - 4) + "0804"), good.storage,
       "errore di serializzazione: schema di firma 0x0804 non supportato"},
      {"cut short", secret(signer.substr(0, 40)), good.storage, "errore di serializzazione: "},
      {"storage not a list", good.signer, secret("{}"),
       "errore di serializzazione: invalid type: map, expected a sequence"},
      {"storage not hex", good.signer, secret(R"([["0g","00"]])"), "credenziale non interpretabile"},
  };
  for (const auto& c : cases) {
    // Starts from the good state each time, so a case breaks only the part it replaces.
    auto state = good;
    state.signer = c.signer;
    state.storage = c.storage;
    auto out = participant_from_state(state);
    ASSERT_FALSE(out) << c.name;
    EXPECT_TRUE(out.error().text().starts_with(c.text)) << c.name << ": " << out.error().text();
  }
}

TEST(Participant, LaterPairWinsInTheStorageText) {
  auto map = parse_storage_text(R"([["01","aa"],["01","bb"]])");
  ASSERT_TRUE(map) << map.error().text();
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(to_hex(map->begin()->second), "bb");
}

TEST(Participant, OwnCredentialCarriesTheMemberRecord) {
  // Quotes and a backslash in the label would break the JSON inside the credential if they weren't
  // escaped.
  auto p = prova::participant("anna \"la\" \\ prima");
  auto own = own_credential_with_key(*p);
  ASSERT_TRUE(own);
  const auto& basic = std::get<qv::mls::BasicCredential>(own->credential);
  auto back = protocol::json::from_json<protocol::MemberRef>(as_text(basic.identity));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p->identity());
  EXPECT_EQ(own->signature_key, p->signer().public_key);
}

}  // namespace
}  // namespace qv::client::gruppi::mls
