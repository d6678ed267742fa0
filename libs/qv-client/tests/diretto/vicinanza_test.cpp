// How two devices of one account settle on one proximity key from each other's views, and when
// our own key has grown too old or is dated ahead.
#include "diretto/vicinanza.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qv/crypto/random.hpp"

namespace qv::client::test {
namespace {

// The present moment of every test here, in milliseconds. Generations are dates on the same scale,
// so offsets from it say how old or how far ahead a key is.
constexpr std::uint64_t kOra = 1'700'000'000'000;
constexpr std::uint64_t kGiorno = 86'400'000;
const std::string kFratello = "00000000-0000-4000-8000-000000000002";

// All key bytes are equal, so where generations tie, the greater `byte` is also the greater key.
protocol::ChiaveDiVicinanza chiave(std::uint64_t generazione, std::uint8_t byte, std::vector<std::string> esclusi = {}) {
  protocol::ChiaveDiVicinanza k;
  k.generazione = generazione;
  k.chiave.fill(byte);
  k.esclusi = std::move(esclusi);
  return k;
}

// Sets only the key. The exclusions with their times, in `esclusi` of the state, are separate from
// the list inside the key, and a test that needs them adds them itself.
protocol::Mia con_chiave(protocol::ChiaveDiVicinanza k, bool provvisoria = false) {
  protocol::Mia mia;
  mia.corrente = std::move(k);
  mia.provvisoria = provvisoria;
  return mia;
}

TEST(VistaDelFratello, TheDevicesSettleOnOneKeyCoveringEveryExclusion) {
  struct Caso {
    const char* nome;
    protocol::Mia mia;
    protocol::ChiaveDiVicinanza vista;
    // The returned value: whether the state changed and has to be stored. A new debt in
    // `da_ridare` is enough for that, even when our key stays.
    bool scritta;
    // The key we hold afterwards: the sibling's, ours, or one made here.
    enum class Dopo { Sua, Nostra, Nuova } dopo;
    std::vector<std::string> esclusi;
    // Whether the sibling must still be given our key after the call.
    bool da_ridare;
  };
  protocol::Mia con_un_escluso = con_chiave(chiave(kOra - 10, 1, {"carla"}));
  con_un_escluso.esclusi["carla"] = kOra - 10;
  protocol::Mia riammessa_dopo = con_chiave(chiave(kOra - 10, 1));
  // Readmitted 5 ms ago, after the sibling's key of 20 ms ago, so that key's exclusion of bea is
  // out of date.
  riammessa_dopo.riammessi["bea"] = kOra - 5;
  protocol::Mia riammessa_prima = con_chiave(chiave(kOra - 10, 1));
  // Readmitted 500 ms ago, before the sibling's key, so the exclusion is the newer decision.
  riammessa_prima.riammessi["bea"] = kOra - 500;
  // The exclusion makes the provisional key yield only to a key that excludes carla too.
  protocol::Mia provvisoria_con_escluso = con_chiave(chiave(kOra, 1, {"carla"}), true);
  provvisoria_con_escluso.esclusi["carla"] = kOra;
  const std::vector<Caso> casi{
      {"no key of ours yet", protocol::Mia{}, chiave(kOra - 10, 2), true, Caso::Dopo::Sua, {}, false},
      {"a higher generation, dropping our exclusion", con_un_escluso, chiave(kOra, 2), true, Caso::Dopo::Sua,
       {"carla"}, false},
      {"equal generations: the greater key bytes win", con_chiave(chiave(kOra, 1)), chiave(kOra, 2), true,
       Caso::Dopo::Sua, {}, false},
      {"equal generations: the smaller key bytes yield", con_chiave(chiave(kOra, 2)), chiave(kOra, 1), true,
       Caso::Dopo::Nostra, {}, true},
      {"the same key", con_chiave(chiave(kOra, 1)), chiave(kOra, 1), false, Caso::Dopo::Nostra, {}, false},
      {"a generation a day ahead is still taken", con_chiave(chiave(kOra, 1)), chiave(kOra + kGiorno, 2), true,
       Caso::Dopo::Sua, {}, false},
      {"two days ahead is not", con_chiave(chiave(kOra, 1)), chiave(kOra + 2 * kGiorno, 2), true,
       Caso::Dopo::Nostra, {}, true},
      {"two days ahead with a new exclusion: a key of our own past it", con_chiave(chiave(kOra, 1)),
       chiave(kOra + 2 * kGiorno, 2, {"bea"}), true, Caso::Dopo::Nuova, {"bea"}, false},
      {"an older key with a new exclusion: a key of our own", con_chiave(chiave(kOra, 1)),
       chiave(kOra - 10, 2, {"bea"}), true, Caso::Dopo::Nuova, {"bea"}, false},
      {"a peer readmitted here after the sibling's key stays admitted", riammessa_dopo, chiave(kOra - 20, 2, {"bea"}),
       true, Caso::Dopo::Nostra, {}, true},
      {"a peer readmitted before it is excluded again", riammessa_prima, chiave(kOra - 20, 2, {"bea"}), true,
       Caso::Dopo::Nuova, {"bea"}, false},
      {"ours provisional, an older recent key covering ours is taken", provvisoria_con_escluso,
       chiave(kOra - 10, 2, {"carla"}), true, Caso::Dopo::Sua, {"carla"}, false},
      {"ours provisional, an older key not covering ours is not", provvisoria_con_escluso, chiave(kOra - 10, 2), true,
       Caso::Dopo::Nostra, {"carla"}, true},
      {"ours provisional, a key older than 30 days is not", con_chiave(chiave(kOra, 1), true),
       chiave(kOra - 30 * kGiorno - 1, 2), true, Caso::Dopo::Nostra, {}, true},
      {"ours provisional, one 30 days old to the millisecond is", con_chiave(chiave(kOra, 1), true),
       chiave(kOra - 30 * kGiorno, 2), true, Caso::Dopo::Sua, {}, false},
      {"ours settled, an older key is not taken", con_chiave(chiave(kOra, 1)), chiave(kOra - 10, 2), true,
       Caso::Dopo::Nostra, {}, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    protocol::Mia mia = c.mia;
    // Where the sibling's key should win, the sibling starts in the set, so the test sees it taken
    // out. Otherwise another id stands there, and the sibling can be present only if the call put
    // it in.
    mia.da_ridare.insert(c.dopo == Caso::Dopo::Sua ? kFratello : "altro");
    const protocol::Mia prima = mia;
    SeededRandom random(7);
    EXPECT_EQ(take_sibling_view(mia, c.vista, kFratello, random, kOra), c.scritta);
    ASSERT_TRUE(mia.corrente);
    std::vector<std::string> esclusi;
    for (const auto& [chi, quando] : mia.esclusi) esclusi.push_back(chi);
    EXPECT_EQ(esclusi, c.esclusi);
    // A key taken from the sibling also gains our own exclusions: in the second case its list is
    // empty, yet the key we then hold excludes carla.
    EXPECT_EQ(mia.corrente->esclusi, c.dopo == Caso::Dopo::Nostra ? prima.corrente->esclusi : c.esclusi);
    EXPECT_EQ(mia.da_ridare.contains(kFratello), c.da_ridare);
    switch (c.dopo) {
      case Caso::Dopo::Sua:
        EXPECT_EQ(mia.corrente->chiave, c.vista.chiave);
        EXPECT_EQ(mia.corrente->generazione, c.vista.generazione);
        EXPECT_FALSE(mia.provvisoria);
        // Our replaced key becomes the previous one; with no key before, there is none.
        EXPECT_EQ(mia.precedente.has_value(), prima.corrente.has_value());
        break;
      case Caso::Dopo::Nostra:
        EXPECT_EQ(mia.corrente->chiave, prima.corrente->chiave);
        EXPECT_EQ(mia.precedente, prima.precedente);
        break;
      case Caso::Dopo::Nuova:
        EXPECT_NE(mia.corrente->chiave, prima.corrente->chiave);
        EXPECT_NE(mia.corrente->chiave, c.vista.chiave);
        // The new key must outrank both known ones and not lie in the past. Ours at kOra and a
        // view two days ahead give kOra plus two days plus 1; ours at kOra - 10 and a view at kOra
        // - 20 give kOra.
        EXPECT_EQ(mia.corrente->generazione,
                  std::max({kOra, prima.corrente->generazione + 1, c.vista.generazione + 1}));
        EXPECT_TRUE(mia.provvisoria);
        ASSERT_TRUE(mia.precedente);
        EXPECT_EQ(mia.precedente->chiave, *prima.corrente);
        // The replaced key stays usable for one hour, 3,600,000 ms.
        EXPECT_EQ(mia.precedente->fino_ms, kOra + 3'600'000);
        break;
    }
  }
}

TEST(VistaDelFratello, AStaleViewRepeatedAsksForOursAgainOnlyOnce) {
  protocol::Mia mia = con_chiave(chiave(kOra, 2));
  SeededRandom random(1);
  EXPECT_TRUE(take_sibling_view(mia, chiave(kOra - 10, 1), kFratello, random, kOra));
  // The sibling is already noted as owed our key, so nothing changes and nothing needs storing.
  EXPECT_FALSE(take_sibling_view(mia, chiave(kOra - 10, 1), kFratello, random, kOra));
  EXPECT_EQ(mia.da_ridare, std::set<std::string>{kFratello});
}

TEST(ChiaveNostra, IsTooOldOnlyPastThirtyDays) {
  struct Caso {
    std::uint64_t generazione;
    bool vecchia;
  };
  // Thirty days to the millisecond is still fresh. The generation 5 ms ahead matters because the
  // ages are unsigned: kOra minus kOra + 5 would wrap to a huge age.
  for (const Caso c : {Caso{kOra - 30 * kGiorno, false}, Caso{kOra - 30 * kGiorno - 1, true}, Caso{kOra + 5, false}}) {
    SCOPED_TRACE(c.generazione);
    EXPECT_EQ(own_key_too_old(con_chiave(chiave(c.generazione, 1)), kOra), c.vecchia);
  }
  EXPECT_FALSE(own_key_too_old(protocol::Mia{}, kOra));
}

// Ahead of now by more than the day the peers allow, ours is a key no peer takes.
TEST(ChiaveNostra, DatedAheadBeyondTheDayThePeersAllowItCountsAsNone) {
  struct Caso {
    std::uint64_t generazione;
    bool avanti;
  };
  // One day ahead is still allowed, one millisecond more is not.
  for (const Caso c : {Caso{kOra + kGiorno, false}, Caso{kOra + kGiorno + 1, true}, Caso{kOra - 5, false}}) {
    SCOPED_TRACE(c.generazione);
    protocol::Mia mia = con_chiave(chiave(c.generazione, 1, {"escluso"}));
    // The exclusion stands in the state as well as in the key, so it can be carried into a fresh
    // key.
    mia.esclusi["escluso"] = kOra - kGiorno;
    EXPECT_EQ(own_key_dated_ahead(mia, kOra), c.avanti);
    // The key the peers get: ours, or a fresh one dated now that keeps the exclusions.
    Key32 radice;
    radice.fill(7);
    store::Store store = *store::store_open_in_memory(SecretKey32(radice));
    ASSERT_TRUE(mia_put(store, mia));
    SeededRandom random(1);
    const auto data = current_own_key(store, random, kOra);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->generazione, c.avanti ? kOra : c.generazione);
    // The key bytes change exactly when ours was dated too far ahead.
    EXPECT_EQ(data->chiave == mia.corrente->chiave, !c.avanti);
    EXPECT_EQ(data->esclusi, std::vector<std::string>{"escluso"});
    // A fresh key is stored before it is handed out, so later calls give the same one.
    EXPECT_EQ(mia_get(store).corrente, *data);
    // Rotated, it is dated now, not a step after the date ahead.
    protocol::Mia ruotata = mia;
    rotate_own_key(ruotata, std::nullopt, random, kOra);
    // Normally rotation goes one past the old date or to now, whichever is later: kOra + kGiorno
    // gives kOra + kGiorno + 1, and kOra - 5 gives kOra. Stepping on from a date too far ahead
    // would make another key that no peer takes.
    EXPECT_EQ(ruotata.corrente->generazione, c.avanti ? kOra : std::max(kOra, c.generazione + 1));
  }
  EXPECT_FALSE(own_key_dated_ahead(protocol::Mia{}, kOra));
}

}  // namespace
}  // namespace qv::client::test
