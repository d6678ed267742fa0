/*
 * Exercises messages_all_for_export on an in-memory store: the order of the rows, the omission of
 * a conversation whose key is gone, and the failure of the whole listing on one bad row. Rows are
 * written with plain SQL by insert, which seals each body under the key of its peer, and are
 * listed with build as the callback that turns a row and its opened text into an Esportato.
 */
#include "qv/store/messaggi/esportazione_messaggi.hpp"

#include "magazzino_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

struct Esportato {
  std::int64_t id;
  std::optional<IndiceCieco> peer_idx;
  std::int64_t at_ms;
  std::string body;
  bool operator==(const Esportato&) const = default;
};

// Payloads here are plain texts; "rotto" stands for one that does not parse.
Result<Esportato> build(const PeerMessageRow& row, std::string_view text) {
  // The Serialization kind set here is what later separates a text that opened but was refused
  // from a blob that did not open.
  if (text == "rotto") return std::unexpected(StoreError::serialization("non leggibile"));
  return Esportato{row.id, row.peer_idx, row.at_ms, std::string(text)};
}

class EsportazioneMessaggiTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));

  std::int64_t insert(std::string_view address, std::string_view body, std::int64_t at_ms) {
    auto key = must(scope_key_get_or_create(store, KeyScope::peer(address)));
    auto stmt = must(store.connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
    stmt.bind_all(peer_idx_of(store, address), seal_blob(key.expose(), as_bytes(body)), at_ms);
    must(stmt.run());
    return store.connection().last_insert_rowid();
  }
};

TEST_F(EsportazioneMessaggiTest, EmptyTableGivesEmptyList) {
  EXPECT_TRUE(must(messages_all_for_export(store, build)).empty());
}

TEST_F(EsportazioneMessaggiTest, GroupedByConversationOldestFirstThenById) {
  auto a2 = insert("anna@x", "a2", 20);
  auto a1 = insert("anna@x", "a1", 10);
  // Shares the time 20 with a2, so the id decides between them: a1 (10), a2, a3, although a2 was
  // inserted before a1.
  auto a3 = insert("anna@x", "a3", 20);
  auto b1 = insert("bruno@x", "b1", 5);
  auto anna = peer_idx_of(store, "anna@x");
  auto bruno = peer_idx_of(store, "bruno@x");
  std::vector<Esportato> of_anna = {{a1, anna, 10, "a1"}, {a2, anna, 20, "a2"}, {a3, anna, 20, "a3"}};
  std::vector<Esportato> of_bruno = {{b1, bruno, 5, "b1"}};
  // Conversations follow the order of their blind indexes, which the addresses do not reveal, so
  // it is worked out here. If anna's index is lower, b1 comes last even though its time, 5, is the
  // earliest.
  auto expected = anna < bruno ? of_anna : of_bruno;
  auto& second = anna < bruno ? of_bruno : of_anna;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(must(messages_all_for_export(store, build)), expected);
}

TEST_F(EsportazioneMessaggiTest, ErasedConversationIsLeftOut) {
  insert("anna@x", "a", 1);
  auto b = insert("bruno@x", "b", 2);
  must(key_slot_delete(store, peer_idx_of(store, "anna@x")));
  EXPECT_EQ(must(messages_all_for_export(store, build)),
            (std::vector<Esportato>{{b, peer_idx_of(store, "bruno@x"), 2, "b"}}));
}

TEST_F(EsportazioneMessaggiTest, OneBadRowFailsTheListing) {
  insert("anna@x", "a", 1);
  auto bad = insert("anna@x", "rotto", 2);
  auto unparsed = messages_all_for_export(store, build);
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().kind, StoreError::Kind::Serialization);

  // Two bytes cannot be opened as a sealed body, so the listing now fails before build gets this
  // row's text, and the kind changes to CannotOpen.
  auto stmt = must(store.connection().prepare("UPDATE messages SET sealed_body = x'0102' WHERE id = ?1"));
  stmt.bind(1, bad);
  must(stmt.run());
  auto unopened = messages_all_for_export(store, build);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().kind, StoreError::Kind::CannotOpen);
}

}  // namespace
}  // namespace qv::store
