/*
 * Checks how the client answers a contact's request to renew our profile photo. The fixture writes
 * a photo of a chosen age, rotation flag and audience straight into the local store; the test then
 * dispatches the request and watches the service for a new blob and a new delivery. A renewal
 * needs the version we hold, a sender who may see the photo, and an upload that is more than 25
 * days old, dated in the future or due for rotation.
 */
#include "ricezione/dispaccio.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "allegati/foto_profilo.hpp"
#include "../invio/prova_invio.hpp"
#include "prova_dispaccio.hpp"
#include "qv/client/allegati.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client::test {
namespace {

using A = FollowUpAction;

// Our profile photo, stored as the photo area keeps it, and a contact we have written to.
struct FotoPerIlPari : Dispaccio {
  void foto(std::int64_t eta_ms, bool ruota, std::string visibile_a) {
    const auto jpeg = *profile_photo_from_pixels(ImmagineRgb{16, 16, Bytes(16 * 16 * 3, 0x80)});
    auto st = engine().store.lock();
    auto profilo = *store::load_profilo(*st);
    protocol::AttachmentRef vecchia{};
    vecchia.id = "foto-vecchia";
    profilo.foto = vecchia;
    profilo.foto_versione = 3;
    profilo.foto_visibile_a = std::move(visibile_a);
    protocol::StatoMiaFoto stato{};
    // The subtraction is signed so that a negative age gives a time ahead of the clock: -1000
    // stores an upload one second in the future.
    stato.caricata_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(orologio->unix_ms()) - eta_ms);
    stato.ruota_dovuta = ruota;
    ASSERT_TRUE(store::in_write_transaction(*st, [&](store::Store& s) {
      return store::profilo_save(s, profilo, ByteView(jpeg), stato);
    }));
  }
};

TEST_F(FotoPerIlPari, AStaleUploadIsRenewedForAContactThatMaySeeIt) {
  auto& bea = pari("bea", 1);
  chiave_di_accesso(bea);
  ASSERT_TRUE(scrivi(bea, "ciao"));
  connetti();
  constexpr std::int64_t kVenticinqueGiorni = 2'160'000'000;
  const struct {
    const char* name;
    std::int64_t eta_ms;
    bool ruota;
    std::uint64_t versione;
    std::string visibile_a;
    bool rinnova;
  } cases[] = {
      {"uploaded exactly 25 days ago", kVenticinqueGiorni, false, 3, "contatti", false},
      {"one millisecond older", kVenticinqueGiorni + 1, false, 3, "contatti", true},
      {"uploaded in the future", -1000, false, 3, "contatti", true},
      {"fresh, but its rotation is due", 1000, true, 3, "contatti", true},
      {"an older version asked for", kVenticinqueGiorni + 1, false, 2, "contatti", false},
      {"a photo nobody may see", kVenticinqueGiorni + 1, false, 3, "nessuno", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foto(c.eta_ms, c.ruota, c.visibile_a);
    // Blobs and deliveries of earlier cases stay at the service, so both counts are taken again
    // just before the request and compared as growth.
    const auto blob_prima = servizio.stato().blob_tenuti();
    const auto consegne_prima = servizio.stato().casella_di(bea.indirizzo(), bea.dispositivi[0].party.device).size();
    ASSERT_TRUE(manda(bea.indirizzo(), {A::FotoDaRinnovare{c.versione}}));
    EXPECT_EQ(servizio.stato().blob_tenuti() > blob_prima, c.rinnova);
    // The message that carries the renewed photo.
    if (c.rinnova) {
      EXPECT_TRUE(aspetta([&] {
        return servizio.stato().casella_di(bea.indirizzo(), bea.dispositivi[0].party.device).size() > consegne_prima;
      }));
    }
  }
}

TEST_F(FotoPerIlPari, NoOneButAContactIsAnswered) {
  // One millisecond past 25 days, so age alone would call for a renewal and the unknown sender is
  // what prevents it.
  foto(2'160'000'001, false, "contatti");
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random()};
  ASSERT_TRUE(manda(sconosciuto, {A::FotoDaRinnovare{3}}));
  // The fixture writes to the local store alone, so a single blob here would mean that a renewal
  // was uploaded.
  EXPECT_EQ(servizio.stato().blob_tenuti(), 0U);
}

}  // namespace
}  // namespace qv::client::test
