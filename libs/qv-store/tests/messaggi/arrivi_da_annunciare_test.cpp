#include <gtest/gtest.h>

#include "annunci_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/store/gruppi/nuovo_messaggio_di_gruppo.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;
using test::query_i64;

class ArriviTest : public test::StoreTest {
 protected:
  std::int64_t person_row(Store& store, std::optional<AnnuncioDovuto> dovuto, std::string uid) {
    NewMessage m;
    m.peer = test::address(test::kAnna);
    m.at_ms = 1000;
    m.state = "ricevuto";
    m.body = "ciao";
    m.uid = std::move(uid);
    m.da_annunciare = dovuto;
    return must(store_message(store, m, {}, 0));
  }
  std::int64_t group_row(Store& store, std::string group_id, bool da_annunciare) {
    NewGroupMessage m;
    m.group_id = std::move(group_id);
    m.sender = "anna";
    m.body = "ciao a tutti";
    m.state = "ricevuto";
    m.at_ms = 1000;
    m.da_annunciare = da_annunciare;
    return must(group_message_insert(store, m, std::nullopt, false, false, 0));
  }
};

// One-to-one rows and group rows are numbered apart: the same number names two marks, and
// clearing one leaves the other. A row stored with nothing owed lists nothing.
TEST_F(ArriviTest, MarksListByKindInRowOrderUntilCleared) {
  auto store = open(1);
  EXPECT_TRUE(must(arrivi_da_annunciare(store)).empty());
  const auto nominata = person_row(store, AnnuncioDovuto{true, false}, "u-1");
  const auto senza = person_row(store, std::nullopt, "u-2");
  const auto diretta = person_row(store, AnnuncioDovuto{false, true}, "u-3");
  const auto di_gruppo = group_row(store, "ab01", true);
  const auto altro_gruppo = group_row(store, "cd02", true);
  group_row(store, "ab01", false);
  ASSERT_EQ(nominata, di_gruppo);
  ASSERT_NE(senza, 0);

  const ArrivoDaAnnunciare a{nominata, true, false};
  const ArrivoDaAnnunciare b{diretta, false, true};
  const ArrivoDaAnnunciare g{.riga = di_gruppo, .tipo = TipoDiArrivo::Gruppo, .group_id = "ab01"};
  const ArrivoDaAnnunciare h{.riga = altro_gruppo, .tipo = TipoDiArrivo::Gruppo, .group_id = "cd02"};
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector{a, b, g, h}));
  must(arrivo_annunciato(store, TipoDiArrivo::Gruppo, di_gruppo));
  must(arrivo_annunciato(store, TipoDiArrivo::Gruppo, di_gruppo));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector{a, b, h}));
  must(arrivo_annunciato(store, TipoDiArrivo::Persona, nominata));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector{b, h}));
  // A row deleted takes its mark with it.
  must(store.connection().exec("DELETE FROM messages"));
  must(arrivo_annunciato(store, TipoDiArrivo::Persona, diretta));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector{h}));
}

// The flags of a one-to-one mark tell whether the message names us: they are sealed under the
// conversation's key, never in the clear; a mark that does not open still names its row.
TEST_F(ArriviTest, AOneToOneMarkIsSealedAndADamagedOneStillNamesItsRow) {
  auto store = open(1);
  const auto riga = person_row(store, AnnuncioDovuto{true, true}, "u-1");
  auto& c = store.connection();
  EXPECT_EQ(query_i64(c, "SELECT length(da_annunciare) FROM messages"), 2 + kSealOverhead);
  const auto sealed = test::query_blob(c, "SELECT da_annunciare FROM messages");
  EXPECT_FALSE(open_sealed_blob(store.root_key(), sealed));
  must(c.exec("UPDATE messages SET da_annunciare = x'0101'"));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{riga, false, false}}));
}

// A store the previous version wrote kept its marks as meta records: they move into their rows
// at the first open, flags and all, and none is left behind or moved twice.
TEST_F(ArriviTest, TheMarksOfAnOlderStoreMoveIntoTheirRowsOnce) {
  std::vector<ArrivoDaAnnunciare> dovuti;
  {
    auto store = open(1);
    dovuti.push_back({person_row(store, std::nullopt, "u-1"), true, false});
    person_row(store, std::nullopt, "u-2");
    dovuti.push_back({person_row(store, std::nullopt, "u-3"), false, true});
    const auto di_gruppo = group_row(store, "ab01", false);
    group_row(store, "ab01", false);
    dovuti.push_back({.riga = di_gruppo, .tipo = TipoDiArrivo::Gruppo, .group_id = "ab01"});
    for (const auto& d : dovuti) test::put_owed_record(store, d);
    // A row that is gone owes nothing; a key that names no row is no mark.
    test::put_owed_record(store, {.riga = 99, .mi_nomina = true});
    test::put_owed_record(store, {.riga = 98, .tipo = TipoDiArrivo::Gruppo, .group_id = "ab01"});
    must(meta_put(store, "da_annunciare:sette", Bytes{1, 1}));
  }
  test::to_version_before_owed_rows(db_path());
  for (int apertura = 0; apertura < 2; ++apertura) {
    auto store = open(1);
    EXPECT_EQ(query_i64(store.connection(), "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(must(arrivi_da_annunciare(store)), dovuti) << apertura;
    EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM meta WHERE k GLOB '*annunci*'"), 0) << apertura;
    EXPECT_EQ(must(get_message(store, dovuti[0].riga))->message.uid, "u-1");
  }
}

}  // namespace
}  // namespace qv::store
