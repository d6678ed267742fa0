#include <gtest/gtest.h>

#include "sistema/custodi_di_prova.hpp"
#include "sistema/custodia_del_pc.hpp"
#include "sistema/portachiavi.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

TEST(Portachiavi, SealsUnderAKeyThatTheSessionKeyringKeeps) {
  if (!test::nel_portachiavi()) return test::run_in_keyring_session();
  Portachiavi portachiavi;
  ASSERT_TRUE(Portachiavi::bus_di_sessione());
  ASSERT_TRUE(portachiavi.disponibile());
  auto blob = portachiavi.proteggi(as_bytes("segreto"));
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(portachiavi.riparo_del_blob(*blob), Riparo::SecretService);
  auto chiaro = portachiavi.svela(*blob);
  ASSERT_TRUE(chiaro) << chiaro.error();
  EXPECT_EQ(as_text(*chiaro), "segreto");
  // The same key seals the next blob: the keyring holds one item, not one per blob.
  auto altro = portachiavi.proteggi(as_bytes("altro"));
  ASSERT_TRUE(altro);
  EXPECT_TRUE(std::equal(blob->begin(), blob->begin() + 32, altro->begin()));

  auto guasto = *blob;
  guasto.back() ^= 1;
  EXPECT_EQ(portachiavi.svela(guasto).error(), "Secret Service: il blob non si apre con la chiave del portachiavi: e' guasto");
  // A blob sealed under a key that this keyring never had: another PC's, or another user's.
  auto forestiero = *blob;
  forestiero[20] ^= 1;
  auto rifiutato = portachiavi.svela(forestiero);
  ASSERT_FALSE(rifiutato);
  EXPECT_NE(rifiutato.error().find("non c'e' nel portachiavi di questa sessione"), std::string::npos) << rifiutato.error();
  EXPECT_EQ(portachiavi.riparo_del_blob(Bytes(40, 1)), Riparo::Ignoto);
}

TEST(Portachiavi, TheFolderStandInOnlyWhereNoKeyringAnswers) {
  if (!test::nel_portachiavi()) return test::run_in_keyring_session();
  test::Cartella cartella;
  auto con = custody_of_this_pc(cartella.path(), "device:/nessun-tpm", true);
  EXPECT_EQ(con.dpapi->riparo_nuovo(), Riparo::SecretService);
  auto blob = *con.dpapi->proteggi(Bytes(32, 3));
  EXPECT_EQ(con.dpapi->riparo_del_blob(blob), Riparo::SecretService);

  auto senza = custody_of_this_pc(cartella.path(), "device:/nessun-tpm", false);
  EXPECT_EQ(senza.dpapi->riparo_nuovo(), Riparo::Sostituto);
  auto vecchio = *senza.dpapi->proteggi(Bytes(32, 4));
  EXPECT_EQ(senza.dpapi->riparo_del_blob(vecchio), Riparo::Sostituto);
  // Each blob goes back to what made it, whichever protection is in force now.
  auto svelato = con.dpapi->svela(vecchio);
  ASSERT_TRUE(svelato) << svelato.error();
  EXPECT_EQ(Bytes(svelato->begin(), svelato->end()), Bytes(32, 4));
  EXPECT_EQ(senza.dpapi->riparo_del_blob(blob), Riparo::SecretService);
  EXPECT_EQ(senza.dpapi->svela(blob).error(), "Secret Service: nessun portachiavi risponde in questa sessione, e la chiave e' li'");
}

}  // namespace
}  // namespace qv::desktop
