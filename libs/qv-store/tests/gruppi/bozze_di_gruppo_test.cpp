/*
 * Checks that group drafts are listed without those that were emptied or whose group key is gone.
 */
#include "qv/store/gruppi/bozze_di_gruppo.hpp"

#include "magazzino_di_prova.hpp"
#include "qv/store/base/keys.hpp"

namespace qv::store {
namespace {

using test::must;

TEST(BozzeDiGruppo, ListNewestFirstAndAnEmptyDraftDeletes) {
  Store store = must(store_open_in_memory(test::root_key(1)));
  must(group_draft_put(store, "a", "ciao", 10));
  must(group_draft_put(store, "b", "sera", 20));
  must(group_draft_put(store, "c", "notte", 30));
  // An empty text removes the row instead of storing an empty draft, as the count below confirms.
  must(group_draft_put(store, "a", "", 40));
  // Without its key the draft of "c" cannot be opened, and the list omits it instead of failing.
  must(scope_key_destroy(store, scope_gruppo("c")));
  EXPECT_EQ(must(group_drafts_list(store)), (std::vector<GroupDraft>{{"b", "sera", 20}}));
  EXPECT_EQ(test::query_i64(store.connection(), "SELECT COUNT(*) FROM group_drafts WHERE group_id = 'a'"), 0);
}

}  // namespace
}  // namespace qv::store
