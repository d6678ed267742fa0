/*
 * Checks account settings kept as entries in the store, read and written through the facade. Tests
 * plant raw bytes with metti to see how the readers treat values the setters would not write, and
 * use presente to tell a removed entry from one that merely reads as unset. Unreadable values fall
 * back to a default instead of failing.
 */
#include "qv/client/facciata/impostazioni_account.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

struct ImpostazioniAccountTest : FacciataTest {
  void metti(std::string_view key, Bytes value) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, key, value));
  }
  // Looks at the key itself, so a present but empty value counts as present.
  bool presente(std::string_view key) {
    auto store = engine().store.lock();
    return store::meta_get(*store, key)->has_value();
  }
};

// An envelope built without naming the privacy bytes hands a linked device what a store that
// never recorded them reads: "nobody" there would make it refuse every invitation and call.
TEST_F(ImpostazioniAccountTest, ALinkingEnvelopeDefaultsToWhatAnUnsetStoreReads) {
  const protocol::Busta busta;
  EXPECT_EQ(busta.chi_puo_chiamarmi, static_cast<std::uint8_t>(chi_puo_chiamarmi(*client)));
  EXPECT_EQ(busta.chi_puo_aggiungermi_ai_gruppi, static_cast<std::uint8_t>(chi_puo_aggiungermi_ai_gruppi(*client)));
  auto store = engine().store.lock();
  EXPECT_EQ(busta.chi_puo_aggiungermi_ai_gruppi, store::chi_puo_aggiungermi_ai_gruppi_get(*store).value());
}

TEST_F(ImpostazioniAccountTest, WhoMayReadsItsFirstByteAndDefaultsToKnownPeople) {
  EXPECT_EQ(chi_puo_chiamarmi(*client), ChiPuo::Conosciuti);
  EXPECT_EQ(chi_puo_aggiungermi_ai_gruppi(*client), ChiPuo::Conosciuti);
  struct Caso {
    Bytes stored;
    ChiPuo read;
  };
  // Only the first byte decides: {2, 0, 0} reads as Chiunque and {0, 2} as Nessuno. An unknown 7
  // or an empty value falls back to Conosciuti, which keeps damaged data from opening calls to
  // everyone or closing them to all.
  for (const Caso& c : std::initializer_list<Caso>{{{0}, ChiPuo::Nessuno},
                                                   {{1}, ChiPuo::Conosciuti},
                                                   {{2}, ChiPuo::Chiunque},
                                                   {{7}, ChiPuo::Conosciuti},
                                                   {{}, ChiPuo::Conosciuti},
                                                   {{2, 0, 0}, ChiPuo::Chiunque},
                                                   {{0, 2}, ChiPuo::Nessuno}}) {
    metti(kMetaChiPuoChiamarmi, c.stored);
    EXPECT_EQ(chi_puo_chiamarmi(*client), c.read) << c.stored.size();
  }
  // Conosciuti comes last because it is also the default: after Chiunque, reading it back proves
  // that the setter replaced the stored value.
  for (ChiPuo v : {ChiPuo::Nessuno, ChiPuo::Chiunque, ChiPuo::Conosciuti}) {
    ASSERT_TRUE(chi_puo_aggiungermi_ai_gruppi_set(*client, v));
    EXPECT_EQ(chi_puo_aggiungermi_ai_gruppi(*client), v);
  }
}

TEST_F(ImpostazioniAccountTest, ScreenshotFlags) {
  const auto bob = contatto("bob", 7);
  const std::string testo = protocol::address_to_text(bob.address);
  EXPECT_EQ(*screenshot_ban_state(*client, testo), (store::NienteSchermate{false, false}));
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::niente_schermate_set(*store, bob.address, store::DiChi::Suo, true, 1));
  }
  // Setting the Suo side changes the second flag and leaves the first alone.
  EXPECT_EQ(*screenshot_ban_state(*client, testo), (store::NienteSchermate{false, true}));
  // Text that is not an address is an error, not a pair of false flags.
  EXPECT_FALSE(screenshot_ban_state(*client, "non un indirizzo"));
}

TEST_F(ImpostazioniAccountTest, DetachedNoticeSeenTwice) {
  metti(store::kMetaStaccato, Bytes(8, 1));
  ASSERT_TRUE(staccato_visto(*client));
  EXPECT_FALSE(presente(store::kMetaStaccato));
  // Dismissing the notice again succeeds although the entry is already gone, so callers need not
  // check first.
  EXPECT_TRUE(staccato_visto(*client));
}

TEST_F(ImpostazioniAccountTest, ListsAreKeptAsWritten) {
  EXPECT_EQ(*liste(*client), std::nullopt);
  ASSERT_TRUE(liste_set(*client, R"({"amici":[]})"));
  EXPECT_EQ(*liste(*client), R"({"amici":[]})");
  ASSERT_TRUE(liste_set(*client, ""));
  EXPECT_EQ(*liste(*client), "");
  // Setting nullopt deletes the entry rather than storing a marker, which presente confirms below.
  ASSERT_TRUE(liste_set(*client, std::nullopt));
  EXPECT_EQ(*liste(*client), std::nullopt);
  EXPECT_FALSE(presente("liste"));
  // These bytes are not valid UTF-8, and the reader answers with no lists instead of an error.
  metti("liste", Bytes{0xff, 0xfe});
  EXPECT_EQ(*liste(*client), std::nullopt);
}

}  // namespace
}  // namespace qv::client::test
