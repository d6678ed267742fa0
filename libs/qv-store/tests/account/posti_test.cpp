// The places record as the store reads it from a database file: defaults without a record,
// the record's errors as Serialization, and a value that does not open as CannotOpen.

#include <gtest/gtest.h>

#include <string>

#include "magazzino_di_prova.hpp"
#include "qv/store/account/posti.hpp"

namespace qv::store {
namespace {

using protocol::Luogo;
using protocol::Posti;
using protocol::Qui;
using test::must;

class PostiTest : public test::StoreTest {};

TEST_F(PostiTest, NoRecordIsNoPlaces) {
  auto store = open();
  EXPECT_EQ(must(posti_get(store)), Posti{});
}

TEST_F(PostiTest, ReadsTheStoredRecord) {
  struct Case {
    std::string text;
    Posti want;
  };
  // Either field may be missing, qui may be null, and unknown fields such as "altro" are ignored.
  // The last case is the positional form: arrays take the place of objects, with the values in
  // field order.
  const Case cases[] = {
      {"{}", {}},
      {R"({"luoghi": []})", {}},
      {" \n{\"qui\":null}\t", {}},
      {R"({"luoghi":[{"id":1,"nome":"casa","lat":45,"lon":9.19,"raggio_m":200}],"altro":{"x":1}})",
       {{Luogo{1, "casa", 45.0, 9.19, 200}}, std::nullopt}},
      // The current place need not be one of the named ones.
      {R"({"luoghi":[],"qui":{"luogo":7,"aggiornato_ms":1700000000000,"sempre":true}})",
       {{}, Qui{7, 1700000000000, true}}},
      {R"([[[2,"ufficio",45.5,9,50]]])", {{Luogo{2, "ufficio", 45.5, 9.0, 50}}, std::nullopt}},
  };
  {
    // The block closes this store before the file is opened again below.
    auto store = open();
    for (const auto& c : cases) {
      must(meta_put(store, "posti", as_bytes(c.text)));
      EXPECT_EQ(must(posti_get(store)), c.want) << c.text;
    }
  }
  auto reopened = open();
  // The loop left the last case in the file, so that is what a fresh open must find.
  EXPECT_EQ(must(posti_get(reopened)), cases[std::size(cases) - 1].want);
}

TEST_F(PostiTest, ARecordThatDoesNotReadIsSerialization) {
  struct Case {
    std::string text;
    std::string detail;
  };
  // The details are compared word for word, position included. In the first case the digits of 256
  // fill columns 18 to 20, and the error names the last one read.
  const Case cases[] = {
      {R"({"luoghi":[{"id":256,"nome":"x","lat":0,"lon":0,"raggio_m":1}]})",
       "invalid value: integer `256`, expected u8 at line 1 column 20"},
      {R"({"luoghi":[[1,"x",0,0,65536]]})", "invalid value: integer `65536`, expected u16 at line 1 column 27"},
      {R"({"qui":null,"qui":null})", "duplicate field `qui` at line 1 column 17"},
      {R"({"luoghi":[]} [])", "trailing characters at line 1 column 15"},
      {R"({"luoghi":"casa"})", R"(invalid type: string "casa", expected a sequence at line 1 column 16)"},
  };
  auto store = open();
  for (const auto& c : cases) {
    must(meta_put(store, "posti", as_bytes(c.text)));
    auto got = posti_get(store);
    // Stops here on a successful read, since error() below needs a failed result.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().kind, StoreError::Kind::Serialization) << c.text;
    EXPECT_EQ(got.error().text(), "errore di serializzazione: " + c.detail) << c.text;
  }
}

TEST_F(PostiTest, AValueThatDoesNotOpenIsCannotOpen) {
  {
    // Writes a good record first, so that the UPDATE below has a row to change.
    auto store = open(1);
    must(meta_put(store, "posti", as_bytes("{}")));
  }
  auto store = open(1);
  // Plain SQL goes past meta_put, so the 64 bytes land in the column as they are. Opening fails
  // before any JSON is parsed, which is why the kind is not Serialization.
  auto stmt = must(store.connection().prepare("UPDATE meta SET v = ?1 WHERE k = 'posti'"));
  stmt.bind(1, Bytes(64, 0x5a));
  must(stmt.run());
  EXPECT_EQ(posti_get(store).error().kind, StoreError::Kind::CannotOpen);
}

}  // namespace
}  // namespace qv::store
