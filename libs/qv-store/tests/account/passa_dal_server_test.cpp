/*
 * Checks how the settings under four meta keys are laid out as raw bytes and read back. Each test
 * opens a store through the fixture and writes either through the typed setters, to see the bytes
 * they leave, or straight through meta_put, to see how the getters treat bytes that no setter here
 * produced.
 */
#include "qv/store/account/passa_dal_server.hpp"

#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"

namespace qv::store::test {
namespace {

using PassaTest = StoreTest;

TEST_F(PassaTest, FreshStoreDefaults) {
  auto s = open();
  EXPECT_FALSE(must(passa_dal_server_is_on(s)));
  EXPECT_EQ(must(get_passa_dal_server(s)), PassaDalServer{});
  EXPECT_FALSE(must(get_passa_dal_server_da_dire(s)));
  EXPECT_TRUE(must(get_mostra_quando_scrivo(s)));
}

TEST_F(PassaTest, StoredForms) {
  auto s = open();
  must(set_passa_dal_server(s, {1, true}));
  EXPECT_EQ(bytes_of(*must(meta_get(s, "passa_dal_server_gen"))), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(*must(meta_get(s, "passa_dal_server"))), Bytes{1});
  EXPECT_EQ(must(get_passa_dal_server(s)), (PassaDalServer{1, true}));
  // Eight different bytes pin the whole order: the lowest byte, 8, is stored first and the
  // highest, 1, last.
  must(set_passa_dal_server(s, {0x0102030405060708, false}));
  EXPECT_EQ(bytes_of(*must(meta_get(s, "passa_dal_server_gen"))), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(bytes_of(*must(meta_get(s, "passa_dal_server"))), Bytes{0});
  EXPECT_EQ(must(get_passa_dal_server(s)), (PassaDalServer{0x0102030405060708, false}));

  must(set_passa_dal_server_da_dire(s, 5));
  EXPECT_EQ(bytes_of(*must(meta_get(s, "passa_dal_server_da_dire"))), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(must(get_passa_dal_server_da_dire(s)), 5u);
  // Setting nullopt removes the row instead of storing a marker.
  must(set_passa_dal_server_da_dire(s, std::nullopt));
  EXPECT_FALSE(must(meta_get(s, "passa_dal_server_da_dire")));
  EXPECT_FALSE(must(get_passa_dal_server_da_dire(s)));
}

TEST_F(PassaTest, ValuesOfAnotherLengthReadAsDefaults) {
  auto s = open();
  // Numbers need exactly eight bytes, so four and nine both read as unset.
  must(meta_put(s, "passa_dal_server_gen", Bytes{1, 0, 0, 0}));
  must(meta_put(s, "passa_dal_server_da_dire", Bytes(9, 1)));
  must(meta_put(s, "passa_dal_server", Bytes{}));
  must(meta_put(s, "mostra_quando_scrivo", Bytes{}));
  EXPECT_EQ(must(get_passa_dal_server(s)), PassaDalServer{});
  EXPECT_FALSE(must(get_passa_dal_server_da_dire(s)));
  EXPECT_TRUE(must(get_mostra_quando_scrivo(s)));

  // A longer flag still reads, and here its first byte decides: 2,0 is on and 0,1 is off.
  must(meta_put(s, "passa_dal_server", Bytes{2, 0}));
  must(meta_put(s, "mostra_quando_scrivo", Bytes{0, 1}));
  EXPECT_TRUE(must(passa_dal_server_is_on(s)));
  EXPECT_FALSE(must(get_mostra_quando_scrivo(s)));
}

}  // namespace
}  // namespace qv::store::test
