/*
 * Checks the `meta` entries kept for direct file transfers, which are listed by kind, and the
 * per-peer entries, which are found through the peer's blind index. Values are compared as plain
 * bytes after a round trip through the store.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/file_diretti.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

class FileDiretti : public test::OpenStoreTest {
 protected:
  std::vector<std::pair<std::string, Bytes>> list(FileDirettiGenere genere) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (auto& [id, value] : must(file_diretti_list(*store, genere))) out.emplace_back(id, test::bytes_of(value));
    return out;
  }
};

TEST_F(FileDiretti, KindsAreListedApartInKeyOrder) {
  EXPECT_TRUE(list(FileDirettiGenere::AMeta).empty());
  must(file_diretti_meta_set(*store, FileDirettiGenere::AMeta, "b", ByteView(Bytes{2})));
  must(file_diretti_meta_set(*store, FileDirettiGenere::AMeta, "a", ByteView(Bytes{1})));
  // An empty id is a valid entry and sorts first. The insertion order b, a, empty shows that the
  // list is sorted by key.
  must(file_diretti_meta_set(*store, FileDirettiGenere::AMeta, "", ByteView(Bytes{0})));
  must(file_diretti_meta_set(*store, FileDirettiGenere::DaCaricare, "c", ByteView(Bytes{3})));
  using L = std::vector<std::pair<std::string, Bytes>>;
  EXPECT_EQ(list(FileDirettiGenere::AMeta), (L{{"", {0}}, {"a", {1}}, {"b", {2}}}));
  EXPECT_EQ(list(FileDirettiGenere::DaCaricare), (L{{"c", {3}}}));

  must(file_diretti_meta_set(*store, FileDirettiGenere::AMeta, "a", std::nullopt));
  // Removing an id that was never stored succeeds and leaves the others alone.
  must(file_diretti_meta_set(*store, FileDirettiGenere::AMeta, "mai-esistito", std::nullopt));
  EXPECT_EQ(list(FileDirettiGenere::AMeta), (L{{"", {0}}, {"b", {2}}}));
}

TEST_F(FileDiretti, DamagedEntryDoesNotHideTheOthers) {
  must(file_diretti_meta_set(*store, FileDirettiGenere::DaCaricare, "buono", ByteView(Bytes{7})));
  // Written past the sealing call, the single byte cannot be opened. The listing skips that entry
  // and still returns the good one, so one damaged transfer does not block the rest.
  must(store->connection().exec("INSERT INTO meta (k, v) VALUES ('file-diretti-carica:rotto', x'00')"));
  using L = std::vector<std::pair<std::string, Bytes>>;
  EXPECT_EQ(list(FileDirettiGenere::DaCaricare), (L{{"buono", {7}}}));
}

TEST_F(FileDiretti, PeerRequestsAreKeyedByBlindIndex) {
  auto anna = test::address(test::kAnna);
  auto bruno = test::address(test::kBruno);
  EXPECT_FALSE(must(file_diretti_peer_get(*store, anna)));
  must(file_diretti_peer_put(*store, anna, as_bytes(std::string_view("{}"))));
  EXPECT_EQ(test::bytes_of(*must(file_diretti_peer_get(*store, anna))), Bytes({'{', '}'}));
  EXPECT_FALSE(must(file_diretti_peer_get(*store, bruno)));
  // The key carries the index instead of the address, so the table does not show in clear whom the
  // entry concerns.
  EXPECT_EQ(test::query_text(store->connection(), "SELECT k FROM meta WHERE k GLOB 'file-diretti:*'"),
            "file-diretti:" + peer_idx_of(*store, test::kAnna));
}

}  // namespace
}  // namespace qv::store
