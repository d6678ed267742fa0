// Texts that are not UTF-8 at the facade's entries, and rows damaged on disk.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/client/facciata/codice_da_mostrare.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/messaggi.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "qv/store/contatti/conversazione.hpp"

namespace qv::client::test {
namespace {

struct FormaNonValida {
  const char* nome;
  std::string testo;
};

const std::vector<FormaNonValida>& forme() {
  // The first two forms spell U+002F in two and in three bytes where one is enough; E2 82 opens a
  // sequence of three bytes and stops after two. Each text starts with plain ASCII, so a check
  // that looks only at the first bytes would let it through. The last literal is split because a
  // hex escape takes in every hex digit that follows it, and "def" would become part of the
  // number.
  static const std::vector<FormaNonValida> righe = {
      {"overlong", "abc\xC0\xAF"},
      {"overlong a tre byte", "abc\xE0\x80\xAF"},
      {"surrogato solo", "abc\xED\xA0\x80"},
      {"sequenza tagliata", "abc\xE2\x82"},
      {"0xFF", "abc\xFF" "def"},
  };
  return righe;
}

// Starts from one contact with one stored message, dated 10. That message is the baseline:
// whatever a test finds beyond it was stored by the calls under test.
struct TestiNonUtf8 : FacciataTest {
  void SetUp() override {
    anna = contatto("anna");
    primo = messaggio(anna, 10, "primo");
  }

  // Every entry that takes a text from outside, given `t`.
  std::vector<std::pair<std::string, std::function<std::expected<void, ClientError>(const std::string&)>>> entrate() {
    // Drops the value of a result and keeps its error, so that entries with different return types
    // fit the one function type of the list. The lambdas that use it capture it by copy, as it is
    // a local that ends when entrate() returns.
    auto vuoto = [](auto result) -> std::expected<void, ClientError> {
      if (!result) return std::unexpected(result.error());
      return {};
    };
    // Some entries take the contact's name and others the address as text. This local is copied
    // into the lambdas too; what they reach through [&] is the fixture, which outlives the list.
    const std::string peer = testo(anna);
    return {
        {"send_message", [&, vuoto](const std::string& t) { return vuoto(send_text_blocking(*client, "anna", t, std::nullopt)); }},
        {"send_con_anteprima",
         [&, vuoto](const std::string& t) {
           // The body and the preview's address are valid and agree with each other, so the bad
           // text in the second field is the one thing left to refuse.
           return vuoto(send_con_anteprima(*client, "anna", "vedi https://a.example", {"https://a.example", t, "", {}},
                                           std::nullopt));
         }},
        {"edit", [&](const std::string& t) { return edit(*client, "anna", "uid", t); }},
        {"react", [&](const std::string& t) { return react_blocking(*client, "anna", "uid", t); }},
        {"invia_caricato",
         [&, vuoto](const std::string& t) { return vuoto(send_uploaded_blocking(*client, "anna", t, 1, std::nullopt)); }},
        {"set_draft", [&, peer](const std::string& t) { return set_draft(*client, peer, t); }},
        {"set_group_draft", [&](const std::string& t) { return set_group_draft(*client, "gruppo-1", t); }},
        {"imposta_nome_mostrato", [&, vuoto](const std::string& t) { return vuoto(imposta_nome_mostrato(*client, t)); }},
        {"imposta_soprannome", [&, peer](const std::string& t) { return imposta_soprannome(*client, peer, t); }},
        {"my_invite_senza_nome",
         [&, vuoto](const std::string& t) { return vuoto(my_invite_senza_nome(*client, t, 1'000)); }},
        {"code_to_show", [&, vuoto](const std::string& t) { return vuoto(code_to_show(*client, t, 1'000)); }},
    };
  }

  protocol::Contact anna;
  std::int64_t primo = 0;
};

// Five forms through eleven entries make 55 refusals. The exact code and text of the error are
// compared because several arguments would fail for another reason: upload number 1, for instance,
// was never made in this test, and an error about it would not show that the text had been looked
// at.
TEST_F(TestiNonUtf8, EveryEntryRefusesEachFormAndStoresNothing) {
  const auto profilo_prima = own_profile(*client);
  ASSERT_TRUE(profilo_prima);
  for (const auto& forma : forme()) {
    for (const auto& [nome, entrata] : entrate()) {
      SCOPED_TRACE(std::string(forma.nome) + " in " + nome);
      auto refused = entrata(forma.testo);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().codice(), Codice::protocollo);
      EXPECT_EQ(error_text(refused.error()), "corpo non UTF-8");
    }
  }
  // The state is checked once, after all the rounds, so a failure from here on does not say which
  // entry left the trace.
  EXPECT_TRUE(porta->mandati.empty());
  auto page = messages_before(*client, testo(anna), std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().id, primo);
  auto drafts = draft_list(*client);
  ASSERT_TRUE(drafts);
  EXPECT_TRUE(drafts->empty());
  // Compared with the profile read before the loop and not with an empty one, so the check holds
  // whatever profile the fixture starts with.
  EXPECT_EQ(own_profile(*client), profilo_prima);
  EXPECT_FALSE(letto(anna).soprannome);
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().anteprima, "primo");
}

// A row whose record no longer reads (written byte for byte by an older writer, or damaged on
// disk) is passed over where rows are shown; the rest of the conversation stays.
struct RigheDanneggiate : TestiNonUtf8 {
  // Replaces the sealed bytes by plain SQL, leaving the other columns as they were, so the row
  // keeps its place in the order. The three helpers hold the store's lock only until they return:
  // in riscrivi(quinto, con_un_byte_cambiato(quinto)) the argument is complete, and its lock
  // released, before this one locks.
  void riscrivi(std::int64_t riga, const Bytes& sealed) {
    auto store = engine().store.lock();
    auto stmt = store->connection().prepare("UPDATE messages SET sealed_body = ?2 WHERE id = ?1");
    ASSERT_TRUE(stmt);
    stmt->bind(1, riga).bind(2, sealed);
    ASSERT_TRUE(stmt->run());
  }
  // Seals the record with the key of anna's own conversation, so that the row opens and the
  // failure comes from reading the text inside. It must not be sealed with another key, which
  // would test the opening instead.
  Bytes sigillato(std::string_view record) {
    auto store = engine().store.lock();
    auto key = store::scope_key_get(*store, store::KeyScope::peer(testo(anna)));
    EXPECT_TRUE(key && *key);
    return store::seal_blob(store->blob_keys((*key)->expose()), as_bytes(record));
  }
  Bytes con_un_byte_cambiato(std::int64_t riga) {
    auto store = engine().store.lock();
    auto stmt = store->connection().prepare("SELECT sealed_body FROM messages WHERE id = ?1");
    EXPECT_TRUE(stmt);
    stmt->bind(1, riga);
    EXPECT_TRUE(stmt->require_row());
    auto blob = stmt->blob(0).value();
    // Flips one bit in the middle and keeps the length, so only the content differs from what was
    // sealed: in a blob of 60 bytes, byte 30 changes.
    blob[blob.size() / 2] ^= 0x01;
    return blob;
  }
  // Gives the ids in the order of the page. A failed read is reported as a test failure and gives
  // an empty list, so the caller's comparison still runs.
  std::vector<std::int64_t> pagina(std::optional<store::PageCursor> cursor, std::uint64_t n) {
    auto page = messages_before(*client, testo(anna), cursor, n);
    EXPECT_TRUE(page) << (page ? "" : error_text(page.error()));
    std::vector<std::int64_t> out;
    for (const auto& m : page.value_or(std::vector<store::StoredMessage>{})) out.push_back(m.id);
    return out;
  }
};

TEST_F(RigheDanneggiate, EachDamagedRowCostsOnlyItselfInHistorySearchAndList) {
  const auto secondo = messaggio(anna, 20, "secondo ciao");
  const auto terzo = messaggio(anna, 30, "terzo ciao");
  const auto quarto = messaggio(anna, 40, "quarto ciao");
  const auto quinto = messaggio(anna, 50, "quinto ciao");
  // A record with a text that is not UTF-8, as an older writer left it, and a flipped byte.
  auto record = sigillato("{\"body\":\"\xC0\xAF\"}");
  riscrivi(terzo, record);
  riscrivi(quinto, con_un_byte_cambiato(quinto));

  // Pages run from the oldest to the newest. With a size of 2 the two newest rows are quarto and
  // the damaged quinto, and the read goes on past terzo to secondo to fill the page.
  EXPECT_EQ(pagina(std::nullopt, 10), (std::vector<std::int64_t>{primo, secondo, quarto}));
  // A page keeps its size past the damaged rows, so a short one still means the start.
  EXPECT_EQ(pagina(std::nullopt, 2), (std::vector<std::int64_t>{secondo, quarto}));
  // The cursor is exclusive: before secondo, dated 20, there is only primo, and one row where two
  // were asked for marks the start of the conversation.
  EXPECT_EQ(pagina(store::PageCursor{20, secondo}, 2), (std::vector<std::int64_t>{primo}));

  // Four rows were written with "ciao" and two of them are damaged, which leaves two. Search gives
  // the newest first, the opposite of a page.
  auto found = search_peer(*client, testo(anna), "ciao");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->at(0).id, quarto);
  EXPECT_EQ(found->at(1).id, secondo);
  auto everywhere = search_messages(*client, "ciao");
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->size(), 2u);

  // The newest row is the damaged one: the list shows the one before it.
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().anteprima, "quarto ciao");
}

}  // namespace
}  // namespace qv::client::test
