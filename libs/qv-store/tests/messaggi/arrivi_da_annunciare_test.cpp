#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

namespace qv::store {
namespace {

using test::must;

class ArriviTest : public test::StoreTest {};

TEST_F(ArriviTest, MarksListInRowOrderUntilCleared) {
  auto store = open(1);
  EXPECT_TRUE(must(arrivi_da_annunciare(store)).empty());
  must(arrivo_da_annunciare_put(store, {10, true, false}));
  must(arrivo_da_annunciare_put(store, {9, false, true}));
  must(arrivo_da_annunciare_put(store, {11, false, false}));
  EXPECT_EQ(must(arrivi_da_annunciare(store)),
            (std::vector<ArrivoDaAnnunciare>{{9, false, true}, {10, true, false}, {11, false, false}}));
  must(arrivo_annunciato(store, TipoDiArrivo::Persona, 10));
  must(arrivo_annunciato(store, TipoDiArrivo::Persona, 10));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{9, false, true}, {11, false, false}}));
}

// Group rows are numbered apart from one-to-one rows: the same number names two marks, and
// clearing one leaves the other.
TEST_F(ArriviTest, AGroupMarkNamesItsKindAndItsGroup) {
  auto store = open(1);
  const ArrivoDaAnnunciare di_gruppo{.riga = 9, .tipo = TipoDiArrivo::Gruppo, .group_id = "ab01"};
  const ArrivoDaAnnunciare altro_gruppo{.riga = 100, .tipo = TipoDiArrivo::Gruppo, .group_id = "cd02"};
  must(arrivo_da_annunciare_put(store, altro_gruppo));
  must(arrivo_da_annunciare_put(store, di_gruppo));
  must(arrivo_da_annunciare_put(store, {9, true, false}));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{9, true, false}, di_gruppo, altro_gruppo}));
  must(arrivo_annunciato(store, TipoDiArrivo::Gruppo, 9));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{9, true, false}, altro_gruppo}));
  must(arrivo_annunciato(store, TipoDiArrivo::Persona, 9));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{altro_gruppo}));
}

TEST_F(ArriviTest, ADamagedMarkStillNamesItsRow) {
  auto store = open(1);
  must(meta_put(store, "da_annunciare:00000000000000000007", Bytes{1, 1, 1}));
  must(meta_put(store, "da_annunciare:sette", Bytes{1, 1}));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{7, false, false}}));
}

}  // namespace
}  // namespace qv::store
