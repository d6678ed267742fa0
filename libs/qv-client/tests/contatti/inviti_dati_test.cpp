/*
 * Tests the stored list of invites and the shown code, both kept as JSON text under their own meta
 * keys. The tests write raw text, call the load and save functions, then compare the raw text
 * again. A list that cannot be read loads as empty.
 */
#include "contatti/inviti_dati.hpp"

#include <gtest/gtest.h>

#include "contatti_di_prova.hpp"
#include "sessione/passi.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

using protocol::primo_contatto::InvitoSpecie;

struct InvitiDatiTest : ContattiTest {
  void scrivi(std::string_view chiave, std::string_view testo) {
    ASSERT_TRUE(store::meta_put(s(), chiave, as_bytes(testo)));
  }
  // GCC 12 at -O1 takes the copied value's vector for uninitialised (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::optional<std::string> leggi(std::string_view chiave) {
    auto v = *store::meta_get(s(), chiave);
    if (!v) return std::nullopt;
    return std::string(as_text(*v));
  }
#pragma GCC diagnostic pop
  store::Store& s() { return *accesso; }

  // Holds the store lock for the whole test, so the helpers go through s() and take no lock of
  // their own.
  esecuzione::Custodito<store::Store>::Accesso accesso = engine().store.lock();
};

TEST_F(InvitiDatiTest, RecordsReadWithTheirDefaultsAndWriteOnlyWhatIsSet) {
  // The first record has no specie and an unknown field. It reads as a contact invite, and when
  // the list is written again the specie is there while the unknown field and the empty values are
  // gone.
  scrivi(kMetaInvitiDati, R"([{"digest":"a","emesso_ms":1,"nuovo":true},{"digest":"b","emesso_ms":2,"specie":"parole","porta":true,"usi_massimi":1}])");
  auto inviti = load_inviti_dati(s());
  ASSERT_TRUE(inviti);
  ASSERT_EQ(inviti->size(), 2U);
  EXPECT_EQ((*inviti)[0], (InvitoDato{"a", std::nullopt, 1, std::nullopt, std::nullopt, InvitoSpecie::Contatto, false}));
  EXPECT_EQ((*inviti)[1].specie, InvitoSpecie::Parole);
  EXPECT_TRUE((*inviti)[1].porta);
  ASSERT_TRUE(forget_invito_dato(s(), "b"));
  EXPECT_EQ(leggi(kMetaInvitiDati), R"([{"digest":"a","emesso_ms":1,"specie":"contatto"}])");

  scrivi(kMetaCodiceMostrato, R"({"digest":"d","chiave_hex":"00","emesso_ms":1,"scade_ms":2})");
  // Digests compare by exact case, and a second marking returns false because the code is already
  // used.
  EXPECT_EQ(mark_shown_code_used(s(), "D"), false);
  EXPECT_EQ(mark_shown_code_used(s(), "d"), true);
  EXPECT_EQ(mark_shown_code_used(s(), "d"), false);
  EXPECT_TRUE((*load_codice_mostrato(s()))->usato);
}

TEST_F(InvitiDatiTest, OnlyTheNewestTwoHundredAreKept) {
  std::vector<InvitoDato> inviti;
  // 201 entries, one over the limit: the one at the front, 1, is dropped, and 2 to 201 keep their
  // order.
  for (int i = 1; i <= 201; ++i) inviti.push_back({std::to_string(i), std::nullopt, 0, std::nullopt, std::nullopt, {}, false});
  ASSERT_TRUE(save_inviti_dati(s(), inviti));
  auto letti = *load_inviti_dati(s());
  ASSERT_EQ(letti.size(), 200U);
  EXPECT_EQ(letti.front().digest, "2");
  EXPECT_EQ(letti.back().digest, "201");
}

// The list decides which invites can still be revoked: an unreadable one must survive the
// next append.
TEST_F(InvitiDatiTest, AnUnreadableListIsKeptAsideBeforeItIsOverwritten) {
  // The second record lacks emesso_ms, and that one gap makes the whole list unreadable.
  const std::string illeggibile = R"([{"digest":"a","emesso_ms":1},{"digest":"b"}])";
  scrivi(kMetaInvitiDati, illeggibile);
  auto inviti = load_inviti_dati(s());
  ASSERT_TRUE(inviti);
  EXPECT_TRUE(inviti->empty());
  inviti->push_back({"c", std::nullopt, 3, std::nullopt, std::nullopt, {}, false});
  ASSERT_TRUE(save_inviti_dati(s(), *inviti));
  EXPECT_EQ(leggi(kMetaInvitiDatiIlleggibili), illeggibile);
  EXPECT_EQ(load_inviti_dati(s())->size(), 1U);
}

}  // namespace
}  // namespace qv::client::test
