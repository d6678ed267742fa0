/*
 * Checks that the registry of opened copies follows the store key when it is remade while the
 * program runs. keying_aperti wraps the callback that opens the client, and the archive is then
 * opened through it. One copy is filed before and one after the renewal, and their conversation
 * keys are compared.
 */
#include "avvio/aperti_all_avvio.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "custodia/ambiente.hpp"
#include "custodia/chiave_nuova.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop::test {
namespace {

// The key a conversation is filed under in the registry now.
std::string filed_key(RegistroAperti& aperti, const std::filesystem::path& cartella) {
  EXPECT_TRUE(aperti.prepare_aperti_folder());
  const auto copia = cartella / "copia.pdf";
  std::ofstream(copia) << "x";
  EXPECT_TRUE(aperti.register_aperto(copia, "persona:bea", false, 1, std::nullopt, false));
  auto voci = aperti.entries();
  EXPECT_EQ(voci.size(), 1u);
  // Empties the registry so that the next call again finds exactly one entry; voci is a separate
  // list and keeps its content.
  aperti.forget_all_aperti();
  return voci.empty() ? std::string() : voci.front().conversazione;
}

TEST(ApertiAllAvvio, TheRegistryTakesTheNewKeyAfterARenewal) {
  Ambiente pc;
  auto aperti = RegistroAperti::create(pc.percorsi.aperti, pc.percorsi.aperti_json);
  auto piattaforma = pc.piattaforma();
  // The wrapping has to come before open_archive_at_start, which takes the platform over by move
  // and opens the client from it.
  piattaforma.apri_client = keying_aperti(std::move(piattaforma.apri_client), aperti);
  auto nucleo = open_archive_at_start(pc.percorsi, pc.configurazione, std::move(piattaforma));
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  const auto prima = filed_key(*aperti, pc.percorsi.aperti);
  EXPECT_EQ(prima.size(), 64u);
  ASSERT_EQ(remake_store_key(*nucleo, false), EsitoChiaveVecchia::Cancellata);
  const auto dopo = filed_key(*aperti, pc.percorsi.aperti);
  EXPECT_EQ(dopo.size(), 64u);
  // The conversation is "persona:bea" both times, so a different result can come only from the
  // renewed key.
  EXPECT_NE(dopo, prima);
}

}  // namespace
}  // namespace qv::desktop::test
