/*
 * Checks the meta entries for direct files: values listed by kind and id, and one value per peer.
 * The tests write through the store's calls, then compare the listing, or query the meta table
 * with SQL to see the real keys.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/allegati/file_diretti.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

class FileDiretti : public test::OpenStoreTest {
 protected:
  std::vector<std::pair<std::string, Bytes>> list(FileDirettiGenere genere) {
    std::vector<std::pair<std::string, Bytes>> out;
    // Copies the values into plain Bytes, so that the lists can be compared with literals.
    for (auto& [id, value] : must(file_diretti_list(s(), genere))) out.emplace_back(id, test::bytes_of(value));
    return out;
  }
};

TEST_F(FileDiretti, KindsAreListedApartInKeyOrder) {
  EXPECT_TRUE(list(FileDirettiGenere::AMeta).empty());
  must(file_diretti_meta_set(s(), FileDirettiGenere::AMeta, "b", ByteView(Bytes{2})));
  must(file_diretti_meta_set(s(), FileDirettiGenere::AMeta, "a", ByteView(Bytes{1})));
  // An empty id is valid and sorts first. The entries were written as b, a and empty, so the
  // listing order comes from the key and not from insertion.
  must(file_diretti_meta_set(s(), FileDirettiGenere::AMeta, "", ByteView(Bytes{0})));
  must(file_diretti_meta_set(s(), FileDirettiGenere::DaCaricare, "c", ByteView(Bytes{3})));
  using L = std::vector<std::pair<std::string, Bytes>>;
  EXPECT_EQ(list(FileDirettiGenere::AMeta), (L{{"", {0}}, {"a", {1}}, {"b", {2}}}));
  EXPECT_EQ(list(FileDirettiGenere::DaCaricare), (L{{"c", {3}}}));

  // Passing no value removes the entry; doing so for an id that never existed also succeeds.
  must(file_diretti_meta_set(s(), FileDirettiGenere::AMeta, "a", std::nullopt));
  must(file_diretti_meta_set(s(), FileDirettiGenere::AMeta, "mai-esistito", std::nullopt));
  EXPECT_EQ(list(FileDirettiGenere::AMeta), (L{{"", {0}}, {"b", {2}}}));
}

TEST_F(FileDiretti, DamagedEntryDoesNotHideTheOthers) {
  must(file_diretti_meta_set(s(), FileDirettiGenere::DaCaricare, "buono", ByteView(Bytes{7})));
  // Written by SQL past the store's own call, the single byte is not a value the store can read.
  // The listing drops this entry and still returns buono.
  must(s().connection().exec("INSERT INTO meta (k, v) VALUES ('file-diretti-carica:rotto', x'00')"));
  using L = std::vector<std::pair<std::string, Bytes>>;
  EXPECT_EQ(list(FileDirettiGenere::DaCaricare), (L{{"buono", {7}}}));
}

TEST_F(FileDiretti, PeerRequestsAreKeyedByBlindIndex) {
  auto anna = test::address(test::kAnna);
  auto bruno = test::address(test::kBruno);
  EXPECT_FALSE(must(file_diretti_peer_get(s(), anna)));
  must(file_diretti_peer_put(s(), anna, as_bytes(std::string_view("{}"))));
  EXPECT_EQ(test::bytes_of(*must(file_diretti_peer_get(s(), anna))), Bytes({'{', '}'}));
  EXPECT_FALSE(must(file_diretti_peer_get(s(), bruno)));
  // The colon in the pattern keeps out keys such as file-diretti-carica:. The key ends in the
  // peer's index in hex and not in the address itself.
  EXPECT_EQ(test::query_text(s().connection(), "SELECT k FROM meta WHERE k GLOB 'file-diretti:*'"),
            "file-diretti:" + peer_idx_of(s(), test::kAnna).hex());
}

}  // namespace
}  // namespace qv::store
