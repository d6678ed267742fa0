/*
 * Changes the display name, contact nicknames and this device's model through the client, then
 * reads the store to see what was kept. Names are tidied before they are saved, so the tests
 * compare with the tidied form. A changed display name also leaves a mark holding the profile
 * version to announce, and the tests that read it stop the runtime first.
 */
#include "qv/client/facciata/profilo.hpp"

#include <gtest/gtest.h>

#include "facciata_di_prova.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::client::test {
namespace {

using Profilo = FacciataTest;

// The mark is the profile version as eight big-endian bytes; no entry means that nothing waits to
// be announced.
std::optional<std::uint64_t> da_annunciare(store::Store& store) {
  auto raw = store::meta_get(store, kNomeDaAnnunciare).value();
  if (!raw) return std::nullopt;
  return ByteReader(*raw).u64_be();
}

TEST_F(Profilo, DisplayNameAndItsAnnouncementChangeTogether) {
  // Without a runtime no announcement starts, so the mark it would take stays to be read.
  *engine().runtime.lock() = std::nullopt;
  EXPECT_EQ(own_profile(*client).value(), std::optional<std::string>{});
  // The outer spaces go and the double space inside becomes one.
  auto set = imposta_nome_mostrato(*client, "  Anna  Rossi ");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, "Anna Rossi");
  EXPECT_EQ(own_profile(*client).value(), std::optional<std::string>("Anna Rossi"));
  std::uint64_t versione = 0;
  {
    auto store = engine().store.lock();
    versione = store::load_profilo(*store).value().versione;
    EXPECT_EQ(da_annunciare(*store), versione);
    // Taking the mark for its own version clears it, as an announcement would, so any mark found
    // later comes from the next call.
    ASSERT_TRUE(store::take_name_to_announce(*store, versione));
  }
  // The same name again raises the version but leaves nothing to announce.
  ASSERT_TRUE(imposta_nome_mostrato(*client, "Anna Rossi"));
  auto store = engine().store.lock();
  EXPECT_EQ(store::load_profilo(*store).value().versione, versione + 1);
  EXPECT_FALSE(da_annunciare(*store));
}

TEST_F(Profilo, ANameLongerThanItsDisplayFormIsKeptCutAndMarkedSo) {
  *engine().runtime.lock() = std::nullopt;
  const std::string sessanta = "Anna Rossi Bianchi, di Monte Alto sul Lago Grande di Como ed";
  // The leading space is dropped before the cut, so the 40 characters run from "Anna" to "sul La",
  // out of 60.
  auto set = imposta_nome_mostrato(*client, " " + sessanta);
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, sessanta.substr(0, 40));
  auto store = engine().store.lock();
  const auto profilo = store::load_profilo(*store).value();
  EXPECT_EQ(profilo.nome_mostrato, sessanta.substr(0, 40));
  EXPECT_TRUE(profilo.nome_tagliato);
  EXPECT_EQ(da_annunciare(*store), profilo.versione);
}

TEST_F(Profilo, RefusedNames) {
  // A zero-width space between blanks is not empty as bytes but shows nothing, so it counts as an
  // empty name.
  auto empty = imposta_nome_mostrato(*client, " \u200b ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().codice(), Codice::nome_vuoto);
  auto store = engine().store.lock();
  EXPECT_FALSE(store::load_profilo(*store).value().nome_mostrato);
}

TEST_F(Profilo, NicknamesAndNameChangesSeen) {
  auto c = contatto("anna");
  c.nome_precedente = "Annetta";
  salva(c);
  ASSERT_TRUE(imposta_soprannome(*client, testo(c), " Nina "));
  EXPECT_EQ(letto(c).soprannome, "Nina");
  // Blank text removes the nickname instead of being refused, unlike a blank display name.
  ASSERT_TRUE(imposta_soprannome(*client, testo(c), "   "));
  EXPECT_FALSE(letto(c).soprannome);
  // A well-formed address that is no contact, to set beside text that is no address: both get the
  // same error.
  const std::string stranger = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000004";
  for (const auto& peer : {stranger, std::string("non un indirizzo")}) {
    auto refused = imposta_soprannome(*client, peer, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().codice(), Codice::contatto_sconosciuto);
  }

  ASSERT_TRUE(nome_cambiato_visto(*client, testo(c)));
  EXPECT_FALSE(letto(c).nome_precedente);
  // Nothing to acknowledge is no failure here, even for a stranger.
  EXPECT_TRUE(nome_cambiato_visto(*client, stranger));
}

TEST_F(Profilo, ThisDevice) {
  auto model = set_questo_dispositivo(*client, "altro", "Portatile\u200b di casa");
  ASSERT_TRUE(model);
  auto store = engine().store.lock();
  auto stored = store::questo_dispositivo_get(*store).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->modello, *model);
}

}  // namespace
}  // namespace qv::client::test
