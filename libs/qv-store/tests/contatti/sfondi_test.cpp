/*
 * Checks how announcements of a shared wallpaper change the saved state, the image bytes and the
 * system lines of one conversation. The fixture passes `sfondo_comune_apply` a callback that
 * records each line it is asked to insert, so a test can tell an accepted announcement from an
 * ignored one. Announcements are ordered by version and then by uid, and a picture's bytes arrive
 * later through `sfondo_comune_blob_arrived`, which must name the announcement still awaiting
 * them. The user's own wallpaper is a separate setting that puts the shared one out of effect.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/contatti/sfondi.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using protocol::SfondoComune;
using protocol::SfondoComuneSalvato;
using test::must;

struct RigaScritta {
  protocol::RigaDiSistema riga;
  std::int64_t at_ms;
  std::optional<std::int64_t> expires_at;
};

class Sfondi : public test::OpenStoreTest {
 protected:
  void SetUp() override {
    OpenStoreTest::SetUp();
    // Stands in for the message store: the line is kept in `righe` and its position, counted from
    // 1, is returned as the row id.
    inserisci = [this](Store&, const protocol::IdentityAddress& peer, const protocol::RigaDiSistema& riga,
                       std::int64_t at_ms, std::optional<std::int64_t> expires_at) -> Result<std::int64_t> {
      EXPECT_EQ(protocol::address_to_text(peer), test::kAnna);
      righe.push_back({riga, at_ms, expires_at});
      return static_cast<std::int64_t>(righe.size());
    };
  }

  // The times are fixed at 1000 for the line and 5000 for its expiry, so a test can check that
  // both reach the callback. An empty `contenuto` announces a removal.
  static AnnuncioSfondo annuncio(std::uint64_t versione, std::string uid, bool da_me,
                                 std::optional<SfondoComune> contenuto) {
    return {std::move(uid), versione, 1000, 5000, da_me, std::move(contenuto)};
  }
  static SfondoComune di_serie(std::string_view name) {
    return {SfondoComune::DiSerie{Bytes(name.begin(), name.end())}};
  }
  static SfondoComune foto() { return {SfondoComune::Foto{test::allegato("img")}}; }

  EsitoSfondo apply(const AnnuncioSfondo& a) { return must(sfondo_comune_apply(s(), anna, a, inserisci)); }
  std::optional<SfondoComuneSalvato> stato() { return must(sfondo_comune_get(s(), test::kAnna)); }
  std::optional<Bytes> blob() {
    auto b = must(sfondo_comune_blob_get(s(), test::kAnna));
    if (!b) return std::nullopt;
    return test::bytes_of(*b);
  }

  protocol::IdentityAddress anna = test::address(test::kAnna);
  std::vector<RigaScritta> righe;
  InserisciRigaDiSistema inserisci;
};

// `std::get` throws if the line is of another kind, so these helpers also check that a wallpaper
// line was written.
bool tolto(const RigaScritta& r) { return std::get<protocol::RigaDiSistema::SfondoComune>(r.riga.value).tolto; }
bool da_me(const RigaScritta& r) { return std::get<protocol::RigaDiSistema::SfondoComune>(r.riga.value).da_me; }

TEST_F(Sfondi, OwnSettings) {
  must(sfondo_set(s(), std::nullopt, ByteView(Bytes{1})));
  must(sfondo_set(s(), test::kAnna, ByteView(Bytes{2})));
  EXPECT_EQ(test::bytes_of(*must(meta_get(s(), "sfondo"))), Bytes{1});
  EXPECT_EQ(test::bytes_of(*must(meta_get(s(), "sfondo:" + peer_idx_of(s(), test::kAnna).hex()))), Bytes{2});
  must(sfondo_set(s(), test::kAnna, std::nullopt));
  EXPECT_FALSE(must(meta_get(s(), "sfondo:" + peer_idx_of(s(), test::kAnna).hex())));

  // Without a shared wallpaper only the setting is written.
  must(sfondo_set_own(s(), test::kAnna, ByteView(Bytes{3})));
  EXPECT_FALSE(stato());
  // The two keys are the general setting and the one for this peer. A shared record would match
  // the pattern as well and bring the count to 3.
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT COUNT(*) FROM meta WHERE k GLOB 'sfondo*'"), 2);
}

TEST_F(Sfondi, OrderOfAnnouncements) {
  ASSERT_TRUE(std::holds_alternative<SfondoSalvato>(apply(annuncio(2, "m", false, di_serie("mare")))));
  struct Case {
    std::uint64_t versione;
    std::string uid;
    std::size_t outcome;
  };
  // Outcome indexes: 0 older, 1 already known, 3 saved.
  for (const auto& c : std::vector<Case>{{1, "z", 0}, {2, "l", 0}, {2, "", 0}, {2, "m", 1}}) {
    EXPECT_EQ(apply(annuncio(c.versione, c.uid, false, di_serie("x"))).index(), c.outcome) << c.versione << c.uid;
  }
  EXPECT_EQ(stato()->uid, "m");
  EXPECT_EQ(blob(), (Bytes{'m', 'a', 'r', 'e'}));
  // Only the first announcement wrote a line; the ignored ones must not show up in the
  // conversation.
  EXPECT_EQ(righe.size(), 1u);

  // "ma" sorts after "m" and wins at the same version. Version 3 then wins with uid "a", because
  // the uid counts only between equal versions.
  EXPECT_EQ(apply(annuncio(2, "ma", false, di_serie("lago"))).index(), 3u);
  EXPECT_EQ(apply(annuncio(3, "a", false, di_serie("monte"))).index(), 3u);
  EXPECT_EQ(stato()->uid, "a");
  EXPECT_EQ(stato()->versione, 3u);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe.back().at_ms, 1000);
  EXPECT_EQ(righe.back().expires_at, 5000);
}

TEST_F(Sfondi, RefusalIsCarriedOverUntilTheUserSetsOne) {
  apply(annuncio(1, "a", false, di_serie("mare")));
  auto refused = *stato();
  // The refusal is written straight into the record, whose version and uid stay as they were, so
  // the next announcement is still compared with them.
  refused.rifiutato = true;
  must(sfondo_comune_put(s(), test::kAnna, refused));

  // A newer wallpaper from the other side does not undo the refusal: it is noted in
  // `nuovo_da_parte` and writes no line. One announced by the user clears both marks.
  EXPECT_TRUE(std::holds_alternative<SfondoRifiutato>(apply(annuncio(2, "b", false, di_serie("lago")))));
  EXPECT_TRUE(stato()->rifiutato);
  EXPECT_TRUE(stato()->nuovo_da_parte);
  EXPECT_EQ(righe.size(), 1u);

  auto mine = apply(annuncio(3, "c", true, di_serie("monte")));
  ASSERT_TRUE(std::holds_alternative<SfondoSalvato>(mine));
  EXPECT_EQ(std::get<SfondoSalvato>(mine).riga, 2);
  EXPECT_FALSE(stato()->rifiutato);
  EXPECT_FALSE(stato()->nuovo_da_parte);
  EXPECT_TRUE(stato()->da_me);
  EXPECT_TRUE(da_me(righe.back()));
}

TEST_F(Sfondi, RemovalAndImages) {
  apply(annuncio(1, "a", false, di_serie("mare")));
  apply(annuncio(2, "b", false, std::nullopt));
  EXPECT_FALSE(blob());
  EXPECT_FALSE(stato()->c_e_blob);
  EXPECT_TRUE(tolto(righe.back()));

  apply(annuncio(3, "c", false, foto()));
  EXPECT_EQ(stato()->da_scaricare, test::allegato("img"));
  EXPECT_FALSE(tolto(righe.back()));

  Bytes image = {0xff, 0xd8};
  // The image must match both version and uid. These two calls miss one each, as would a download
  // that ends after the wallpaper has changed, and nothing may be stored.
  EXPECT_FALSE(must(sfondo_comune_blob_arrived(s(), test::kAnna, 2, "c", image)));
  EXPECT_FALSE(must(sfondo_comune_blob_arrived(s(), test::kAnna, 3, "d", image)));
  EXPECT_FALSE(blob());
  EXPECT_TRUE(must(sfondo_comune_blob_arrived(s(), test::kAnna, 3, "c", image)));
  EXPECT_EQ(blob(), image);
  EXPECT_TRUE(stato()->c_e_blob);
  EXPECT_FALSE(stato()->da_scaricare);
  // Nothing is left to fetch now.
  EXPECT_FALSE(must(sfondo_comune_blob_arrived(s(), test::kAnna, 3, "c", image)));
}

TEST_F(Sfondi, FailedFetchLeavesNothingToFetch) {
  apply(annuncio(1, "a", false, di_serie("mare")));
  apply(annuncio(2, "b", false, foto()));
  // No bytes means that the fetch failed. The call still matches the pending announcement and
  // returns true, and the request is dropped so that it is not tried again; the earlier "mare"
  // bytes do not come back.
  EXPECT_TRUE(must(sfondo_comune_blob_arrived(s(), test::kAnna, 2, "b", std::nullopt)));
  EXPECT_FALSE(blob());
  EXPECT_FALSE(stato()->c_e_blob);
  EXPECT_FALSE(stato()->da_scaricare);
}

TEST_F(Sfondi, OwnChoicePutsTheSharedOneOutOfEffect) {
  apply(annuncio(1, "a", false, di_serie("mare")));
  must(sfondo_set_own(s(), test::kAnna, ByteView(Bytes{4})));
  // The shared record stays in place and only stops being in effect.
  EXPECT_FALSE(stato()->vale);
  EXPECT_EQ(test::bytes_of(*must(meta_get(s(), "sfondo:" + peer_idx_of(s(), test::kAnna).hex()))), Bytes{4});
}

TEST_F(Sfondi, DamagedRecordCountsAsNone) {
  // The record opens and is valid JSON but lacks the fields it needs. It is read as no record, so
  // even version 0 with an empty uid, the lowest possible pair, is accepted over it.
  must(meta_put(s(), "sfondo_comune:" + peer_idx_of(s(), test::kAnna).hex(), as_bytes(std::string_view("{\"v\":1}"))));
  EXPECT_FALSE(stato());
  EXPECT_EQ(apply(annuncio(0, "", false, std::nullopt)).index(), 3u);
  EXPECT_TRUE(stato()->vale);
}

}  // namespace
}  // namespace qv::store
