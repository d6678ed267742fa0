/*
 * Sets the account's own photo, chooses who sees it and removes it, reading the outcome back
 * through stato_foto_profilo. The version numbers accepted changes, so set, restrict and remove
 * give 1, 2 and 3. The fixture's service tells whether the photo's blob is still held, and a
 * suspended account must leave both sides as they were.
 */
#include "qv/client/facciata/mia_foto.hpp"

#include <gtest/gtest.h>

#include "../allegati/annunci_di_prova.hpp"
#include "../invio/prova_invio.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/store/account/profilo.hpp"

namespace qv::client::test {
namespace {

struct VociDellaMiaFoto : InvioColServizio {
  VociDellaMiaFoto() { engine().own_devices = std::make_shared<AnnunciContati>(); }
};

// 120 by 90 pixels at three bytes each make 32,400 bytes, the size the picture's buffer must have.
Bytes quadro() { return *encode_jpeg(ImmagineRgb{120, 90, Bytes(120 * 90 * 3, 90)}, 85); }

TEST_F(VociDellaMiaFoto, TheEntriesSetChooseAndRemoveThePhoto) {
  auto versione = imposta_mia_foto(*client, quadro());
  ASSERT_TRUE(versione) << error_text(versione.error());
  EXPECT_EQ(*versione, 1U);
  EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{true, "contatti", 1}));

  ASSERT_TRUE(set_foto_visibile_a(*client, "nessuno"));
  EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{true, "nessuno", 2}));
  const auto sbagliata = set_foto_visibile_a(*client, "chiunque");
  ASSERT_FALSE(sbagliata);
  EXPECT_EQ(error_text(sbagliata.error()), "errore di backup: «chiunque» non e' una scelta per la foto");

  // The blob's id is read while the profile still has the photo, since the removal takes it away.
  const auto blob = store::load_profilo(*engine().store.lock()).value().foto->id;
  ASSERT_TRUE(togli_mia_foto(*client));
  EXPECT_EQ(stato_foto_profilo(*client), (StatoFotoProfilo{false, "nessuno", 3}));
  EXPECT_FALSE(servizio.stato().blob_tenuto(blob));
  // Removing an absent photo succeeds but is no change, so the version stays at 3.
  ASSERT_TRUE(togli_mia_foto(*client));
  EXPECT_EQ(stato_foto_profilo(*client)->foto_versione, 3U);
}

TEST_F(VociDellaMiaFoto, ASuspendedAccountChangesNothing) {
  ASSERT_TRUE(imposta_mia_foto(*client, quadro()));
  const auto prima = stato_foto_profilo(*client);
  const std::size_t blob = servizio.stato().blob_tenuti();
  engine().sospensione.lock()->sospeso = true;
  EXPECT_EQ(imposta_mia_foto(*client, quadro()).error().codice(), Codice::account_sospeso);
  EXPECT_EQ(set_foto_visibile_a(*client, "nessuno").error().codice(), Codice::account_sospeso);
  EXPECT_EQ(togli_mia_foto(*client).error().codice(), Codice::account_sospeso);
  EXPECT_EQ(stato_foto_profilo(*client), prima);
  // An unchanged count shows that the refused upload left no blob behind.
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob);
}

}  // namespace
}  // namespace qv::client::test
