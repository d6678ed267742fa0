#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/allegati/file_in_sigillo.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {
namespace {

using test::must;
using Lette = std::vector<std::pair<std::string, protocol::FileInSigillo>>;

class NoteDelSigillo : public test::OpenStoreTest {};

// A note left by a run from before groups had notes names a contact; a group's note keeps its
// group, and a contact's is still written as that earlier run wrote it.
TEST_F(NoteDelSigillo, ANoteWithoutItsGroupMarkIsAContactsAndAGroupsKeepsIt) {
  must(meta_put(s(), "sigillo:di-prima",
                as_bytes(R"({"destinazione":"anna","percorso":"/file/a.bin","mime":"application/pdf"})")));
  must(file_in_sigillo_put(s(), "del-gruppo", {"0a1b2c", "/file/b.bin", "image/png", true}));
  must(file_in_sigillo_put(s(), "del-contatto", {"bruno", "/file/c.bin", "text/plain", false}));
  EXPECT_EQ(must(files_in_sigillo(s())), (Lette{{"del-contatto", {"bruno", "/file/c.bin", "text/plain", false}},
                                              {"del-gruppo", {"0a1b2c", "/file/b.bin", "image/png", true}},
                                              {"di-prima", {"anna", "/file/a.bin", "application/pdf", false}}}));
  const auto scritta = must(meta_get(s(), "sigillo:del-contatto"));
  ASSERT_TRUE(scritta);
  EXPECT_EQ(as_text(test::bytes_of(*scritta)), R"({"destinazione":"bruno","percorso":"/file/c.bin","mime":"text/plain"})");
}

}  // namespace
}  // namespace qv::store
