/*
 * Checks how two processes on one database share the single stored MLS state. Each opens its own
 * participant, changes groups in memory and then saves; the save compares with what is stored by
 * then. Changes in different groups are merged, a change in the same group comes back as a
 * conflict with nothing written, and a row that vanishes, keeps changing or can't be read gives a
 * named error. Opening both participants before either saves is what creates the contest in the
 * merge and conflict tests.
 */
#include "gruppi/stato_mls.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/delta.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {
namespace {

using StatoMls = ProcessiSulloStessoMagazzino;

std::string testo(const std::expected<EsitoDelSalvataggio, ClientError>& e) {
  return e ? "" : error_text(e.error());
}

// Alters the table directly, behind the back of the participants already open, and gives the store
// lock back on return.
void esegui(Client& p, std::string_view sql) {
  auto store = test_engine(p).store.lock();
  ASSERT_TRUE(store->connection().exec(sql));
}

TEST_F(StatoMls, TheFirstOpenOfTwoProcessesGivesBothTheSameParticipant) {
  auto uno = processo();
  auto due = processo();
  auto a = partecipante(*uno);
  auto b = partecipante(*due);
  EXPECT_EQ(a->participant().identity(), b->participant().identity());
  // Equal keys show that the second open read the participant the first one stored, instead of
  // making another.
  EXPECT_EQ(a->participant().signer().public_key, b->participant().signer().public_key);
  EXPECT_EQ(a->participant().identity().device, ada.dispositivi[0].id);
  EXPECT_TRUE(a->participant().identity().legame);
}

// Each process renews its own leaf in its own group: the second save merges the first's change.
TEST_F(StatoMls, ChangesInOtherGroupsAreMerged) {
  auto uno = processo();
  auto due = processo();
  const auto g1 = gruppo_nuovo(*uno, "uno");
  const auto g2 = gruppo_nuovo(*uno, "due");
  // Both are opened before any save, so each starts from a stored state that lacks the other's
  // change.
  auto a = partecipante(*uno);
  auto b = partecipante(*due);
  auto ga = carica(*a, g1);
  auto gb = carica(*b, g2);
  ASSERT_TRUE(mls::commit_self_update(ga, a->participant()));
  ASSERT_TRUE(mls::commit_self_update(gb, b->participant()));

  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  auto primo = save_mls_state_locked(test_engine(*uno), *a, false);
  auto secondo = save_mls_state_locked(test_engine(*due), *b, false);
  // The sink writes into the local `righe`, so it is taken off before the assertions: an ASSERT
  // that returned early would leave it pointing at a vector that is gone.
  esecuzione::imposta_scarico({});
  ASSERT_TRUE(primo && primo->scritto()) << testo(primo);
  ASSERT_TRUE(secondo && secondo->scritto()) << testo(secondo);
  // The first save finds nothing foreign and logs nothing; the second takes in one group, hence a
  // single line with the count 1.
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].messaggio, "stato MLS fuso con cio' che un altro processo aveva scritto");
  EXPECT_EQ(righe[0].campi, (std::vector<std::pair<std::string, std::string>>{{"gruppi", "1"}}));

  auto dopo = partecipante(*uno);
  // Each group was at epoch 0 and had one renewal, so 1 in both shows that neither save undid the
  // other.
  EXPECT_EQ(carica(*dopo, g1).group.epoch(), 1u);
  EXPECT_EQ(carica(*dopo, g2).group.epoch(), 1u);
}

TEST_F(StatoMls, AChangeInTheSameGroupIsAConflictAndNothingIsWritten) {
  auto uno = processo();
  auto due = processo();
  const auto g = gruppo_nuovo(*uno, "uno");
  auto a = partecipante(*uno);
  auto b = partecipante(*due);
  auto ga = carica(*a, g);
  auto gb = carica(*b, g);
  ASSERT_TRUE(mls::commit_self_update(ga, a->participant()));
  ASSERT_TRUE(mls::commit_self_update(gb, b->participant()));
  ASSERT_TRUE(save_mls_state_locked(test_engine(*uno), *a, false));
  const auto prima = store::mls_state_text_get(*test_engine(*uno).store.lock());

  auto secondo = save_mls_state_locked(test_engine(*due), *b, false);
  // A conflict isn't an error: the save succeeds and names the groups in `conflitti`, so callers
  // must look there before they take the state as written.
  ASSERT_TRUE(secondo) << testo(secondo);
  EXPECT_EQ(secondo->conflitti, std::vector<std::string>{g});
  // The stored text is compared whole, so not even a part of the second state may have been
  // written.
  EXPECT_EQ(store::mls_state_text_get(*test_engine(*uno).store.lock()), prima);
}

TEST_F(StatoMls, ARowThatVanishedOrKeepsChangingIsNamed) {
  struct Caso {
    std::string_view sql;
    std::string_view testo;
  };
  const Caso casi[] = {
      {"DELETE FROM mls_state", "errore di gruppo: lo stato MLS e' stato tolto da un altro processo"},
      // Every write is lost to a writer that came first, eight times in a row.
      {"CREATE TRIGGER sempre_dopo BEFORE UPDATE ON mls_state BEGIN SELECT RAISE(IGNORE); END",
       "errore di gruppo: lo stato MLS continua a cambiare in un altro processo"},
  };
  for (const auto& c : casi) {
    auto p = processo();
    const auto g = gruppo_nuovo(*p, "g");
    auto a = partecipante(*p);
    auto ga = carica(*a, g);
    ASSERT_TRUE(mls::commit_self_update(ga, a->participant()));
    {
      // The second process lives only in this block and is closed before the table is altered.
      auto altro = processo();
      auto b = partecipante(*altro);
      ASSERT_TRUE(save_mls_state_locked(test_engine(*altro), *b, false));
    }
    esegui(*p, c.sql);
    auto salvato = save_mls_state_locked(test_engine(*p), *a, false);
    ASSERT_FALSE(salvato) << c.sql;
    EXPECT_EQ(error_text(salvato.error()), c.testo);
    // The cases share one database: without dropping the trigger and the row, the next process
    // would start from what this case left.
    esegui(*p, "DROP TRIGGER IF EXISTS sempre_dopo");
    esegui(*p, "DELETE FROM mls_state");
  }
}

TEST_F(StatoMls, ARowThatDoesNotParseFailsTheOpenAndStays) {
  auto p = processo();
  ASSERT_TRUE(partecipante(*p));
  {
    // The lock is released at the end of the block, before the open needs the store.
    auto store = test_engine(*p).store.lock();
    auto row = store::mls_state_get(*store);
    ASSERT_TRUE(row && *row);
    // Only the text is replaced; the sealed part goes back as it was, so the open fails over the
    // text alone.
    ASSERT_TRUE(store::mls_state_put(*store, as_bytes(std::string_view("{\"identity\":1}")), (*row)->sealed));
  }
  auto opened = participant_state_open(test_engine(*p));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().codice(), Codice::gruppo);
  // The row must survive the failed open. Making a new participant in its place would lose the
  // keys of the groups it still holds.
  EXPECT_EQ(*store::mls_state_text_get(*test_engine(*p).store.lock()), std::optional<std::string>("{\"identity\":1}"));
}

}  // namespace
}  // namespace qv::client::gruppi::test
