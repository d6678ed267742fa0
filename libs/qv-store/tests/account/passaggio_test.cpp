/*
 * Checks that the JSON record under the meta key "passaggio" reads as one of three states or fails
 * as Serialization, and that a missing record means no move is under way.
 */
#include "qv/store/account/passaggio.hpp"

#include "magazzino_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

TEST(StatoPassaggio, AbsentRecordMeansNoMove) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  auto state = must(stato_passaggio_get(store));
  EXPECT_FALSE(state.in_corso());
}

TEST(StatoPassaggio, RecordsReadOrFail) {
  auto store = must(store_open_in_memory(test::root_key(1)));
  struct Case {
    std::string_view json;
    std::optional<StatoPassaggio> state;  // none: Serialization
  };
  // Both dated states need dal_ms as a JSON number: leaving it out or quoting it fails, as does an
  // unknown or missing stato. The order of the keys does not matter.
  const std::vector<Case> cases = {
      {R"({"stato":"nessuno"})", StatoPassaggio{PassaggioNessuno{}}},
      {R"({"stato":"consegnato","dal_ms":5})", StatoPassaggio{PassaggioConsegnato{5}}},
      {R"({"dal_ms":7,"stato":"in_consegna"})", StatoPassaggio{PassaggioInConsegna{7}}},
      {R"({"stato":"consegnato"})", std::nullopt},
      {R"({"stato":"in_consegna","dal_ms":"5"})", std::nullopt},
      {R"({"stato":"trasloco","dal_ms":5})", std::nullopt},
      {R"({"dal_ms":5})", std::nullopt},
      {"non json", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each put replaces the record of the case before, so one store serves them all.
    must(meta_put(store, "passaggio", as_bytes(c.json)));
    auto state = stato_passaggio_get(store);
    if (c.state) {
      ASSERT_TRUE(state) << c.json << ": " << state.error().text();
      EXPECT_EQ(*state, *c.state) << c.json;
    } else {
      ASSERT_FALSE(state) << c.json;
      EXPECT_EQ(state.error().kind, StoreError::Kind::Serialization) << c.json;
    }
  }
}

}  // namespace
}  // namespace qv::store
