/*
 * Drives the call and request records of an account store through their put, get, clear and delete
 * functions. Some tests write through those functions and read back; others plant raw bytes with
 * meta_put under the key a getter uses, so odd or damaged stored forms reach its parser. Readers
 * differ in how they treat a bad value: the group and room requests read as empty, while an
 * incomplete call proposal is an error. The tests share nothing but the fixture's type, since each
 * gets its own in-memory store.
 */
#include "qv/store/account/chiamate_e_richieste.hpp"

#include "magazzino_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

template <typename Range>
std::string text_of(const Range& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class ChiamateERichiesteTest : public ::testing::Test {
 protected:
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST_F(ChiamateERichiesteTest, JoinedCallIsClearedOnlyByItsOwnId) {
  // Clearing before anything was stored has to succeed.
  must(chiamata_di_gruppo_entrata_clear(store, "c1"));
  ChiamataDiGruppoEntrata entry{"g", "c1", 42};
  must(chiamata_di_gruppo_entrata_put(store, entry));
  // Pins the stored text itself, field names and order included, because a round trip alone would
  // not notice a changed format.
  EXPECT_EQ(text_of(*must(meta_get(store, "chiamata_di_gruppo_entrata_v1"))),
            R"({"group_id":"g","call_id":"c1","at_ms":42})");
  // A different call id must leave the entry alone, so the end of one call cannot erase the record
  // of another.
  must(chiamata_di_gruppo_entrata_clear(store, "c2"));
  EXPECT_EQ(must(chiamata_di_gruppo_entrata_get(store)), entry);
  must(chiamata_di_gruppo_entrata_clear(store, "c1"));
  EXPECT_EQ(must(chiamata_di_gruppo_entrata_get(store)), std::nullopt);
}

TEST_F(ChiamateERichiesteTest, ProposalKeepsTheLastAndReadsBothForms) {
  must(proposta_di_chiamata_put(store, {"p1", "c1", "d1", 1}));
  must(proposta_di_chiamata_put(store, {"p2", "c2", "d2", 2}));
  EXPECT_EQ(must(proposta_di_chiamata_get(store)), (PropostaMessaDaParte{"p2", "c2", "d2", 2}));
  // The array form is positional: "p3", "c3", "d3", 3 fill the same four members, in the same
  // order, as the braces above.
  must(meta_put(store, "proposta_di_chiamata", as_bytes(R"(["p3","c3","d3",3])")));
  EXPECT_EQ(must(proposta_di_chiamata_get(store)), (PropostaMessaDaParte{"p3", "c3", "d3", 3}));
  // Three of the four fields are present. The reader reports Serialization instead of nullopt, so
  // an incomplete proposal stays distinct from an absent one.
  must(meta_put(store, "proposta_di_chiamata", as_bytes(R"({"peer":"p","call_id":"c","at_ms":3})")));
  auto missing = proposta_di_chiamata_get(store);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreError::Kind::Serialization);
  must(proposta_di_chiamata_delete(store));
  EXPECT_EQ(must(proposta_di_chiamata_get(store)), std::nullopt);
}

TEST_F(ChiamateERichiesteTest, GroupRequestRoundTrips) {
  must(richiesta_gruppo_put(store, "g", "a", 1'700'000'000'000u));
  using Out = std::optional<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(must(richiesta_gruppo_get(store, "g")), Out(std::pair(1'700'000'000'000u, std::string("a"))));
  must(richiesta_gruppo_delete(store, "g"));
  EXPECT_EQ(must(richiesta_gruppo_get(store, "g")), Out{});
}

TEST_F(ChiamateERichiesteTest, StoredGroupRequestsRead) {
  using Out = std::optional<std::pair<std::uint64_t, std::string>>;
  // A value is a decimal number, a newline, then text. Only the first newline splits, so
  // "7\nuno\ndue" gives 7 and "uno\ndue", and the text may be empty. A leading plus is accepted. A
  // minus, missing digits, a missing newline, a byte that is not UTF-8 and 18446744073709551616,
  // one past the 64-bit maximum, read as nothing.
  struct Case {
    Bytes value;
    Out read;
  };
  const std::vector<Case> cases = {
      {to_bytes("+12\nx"), Out(std::pair(12u, std::string("x")))},
      {to_bytes("7\n"), Out(std::pair(7u, std::string()))},
      {to_bytes("7\nuno\ndue"), Out(std::pair(7u, std::string("uno\ndue")))},
      {to_bytes("-1\nx"), Out{}},
      {to_bytes("+\nx"), Out{}},
      {to_bytes("\nx"), Out{}},
      {to_bytes("18446744073709551616\nx"), Out{}},
      {to_bytes("12"), Out{}},
      {Bytes{'1', '\n', 0xff}, Out{}},
  };
  for (const auto& c : cases) {
    must(meta_put(store, richiesta_gruppo_key("g"), c.value));
    EXPECT_EQ(must(richiesta_gruppo_get(store, "g")), c.read) << text_of(c.value);
  }
}

TEST_F(ChiamateERichiesteTest, RequestNumberReadsOnlyADecimal) {
  struct Case {
    Bytes value;
    std::optional<std::uint64_t> read;
  };
  // The whole value must be the number here: "1a" is refused, not read as 1.
  const std::vector<Case> cases = {
      {to_bytes("15"), 15u}, {to_bytes("+3"), 3u}, {to_bytes(""), std::nullopt},
      {to_bytes("1a"), std::nullopt}, {Bytes{0xff}, std::nullopt},
  };
  EXPECT_EQ(must(richiesta_aula_get(store, "aula")), std::nullopt);
  for (const auto& c : cases) {
    must(meta_put(store, "richiesta_aula:aula", c.value));
    EXPECT_EQ(must(richiesta_aula_get(store, "aula")), c.read) << text_of(c.value);
  }
  must(richiesta_aula_delete(store, "aula"));
  EXPECT_EQ(must(richiesta_aula_get(store, "aula")), std::nullopt);
}

TEST_F(ChiamateERichiesteTest, WhoMayAddMeDefaultsToOne) {
  EXPECT_EQ(must(chi_puo_aggiungermi_ai_gruppi_get(store)), 1);
  // An empty value falls back to 1 just like a missing one; with {3, 9} the first byte decides and
  // the rest is ignored.
  must(meta_put(store, "chi_puo_aggiungermi_ai_gruppi", Bytes{}));
  EXPECT_EQ(must(chi_puo_aggiungermi_ai_gruppi_get(store)), 1);
  must(meta_put(store, "chi_puo_aggiungermi_ai_gruppi", Bytes{3, 9}));
  EXPECT_EQ(must(chi_puo_aggiungermi_ai_gruppi_get(store)), 3);
}

}  // namespace
}  // namespace qv::store
