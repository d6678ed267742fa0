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
  must(arrivo_annunciato(store, 10));
  must(arrivo_annunciato(store, 10));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{9, false, true}, {11, false, false}}));
}

TEST_F(ArriviTest, ADamagedMarkStillNamesItsRow) {
  auto store = open(1);
  must(meta_put(store, "da_annunciare:00000000000000000007", Bytes{1, 1, 1}));
  must(meta_put(store, "da_annunciare:sette", Bytes{1, 1}));
  EXPECT_EQ(must(arrivi_da_annunciare(store)), (std::vector<ArrivoDaAnnunciare>{{7, false, false}}));
}

}  // namespace
}  // namespace qv::store
