/*
 * Checks when a profile photo's upload counts as fresh, how it is renewed or rotated, and which
 * peers and messages get to carry it. The fixture stores a photo, uploads it through
 * renew_profile_photo and moves the recorded upload time back, so age is tested without moving the
 * clock. Results are read from the store, from the blobs the test service holds and from the
 * messages a peer opens. Two pieces of shared state steer the outcome: the flag of a renewal in
 * progress and the set of withdrawals in progress. A photo must be stored before it can be
 * renewed.
 */
#include "allegati/foto_condivisa.hpp"

#include <gtest/gtest.h>

#include "allegati/stato_dell_area.hpp"
#include "../invio/prova_invio.hpp"
#include "allegati/foto_profilo.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/invio.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
// One day in milliseconds: 24 * 3600 * 1000.
constexpr std::uint64_t kGiorno = 86'400'000;

TEST(FotoCondivisa, AnUploadIsFreshForTwentyFiveDaysToTheMillisecond) {
  const std::uint64_t t = 1'700'000'000'000;
  struct Caso {
    std::uint64_t caricata, adesso;
    bool ruota, fresca;
  };
  // The limit itself is still fresh and one millisecond more is not. The cases at 24 and 26 days
  // do not use kFotoVecchiaMs, so they fail if the constant drifts past either.
  const std::vector<Caso> casi = {
      {t, t, false, true},
      {t, t + kFotoVecchiaMs, false, true},
      {t, t + kFotoVecchiaMs + 1, false, false},
      {t, t + 24 * kGiorno, false, true},
      {t, t + 26 * kGiorno, false, false},
      // An upload time after now is not trusted.
      {t + 1, t, false, false},
      // A rotation is due whatever the age.
      {t, t, true, false},
      // Never uploaded.
      {0, t, false, false},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(photo_upload_fresh(c.caricata, c.ruota, c.adesso), c.fresca) << c.caricata << " " << c.adesso << " " << c.ruota;
  }
}

// Adds a stored photo of chosen age to the sending fixture. Its upload goes through the real
// renewal, so the profile holds a reference to a blob that the service has.
struct Fotografo : InvioColServizio {
  // Our photo, shown to contacts, uploaded `eta_ms` ago under a blob the service holds.
  void foto(std::optional<std::uint64_t> eta_ms, std::string chi = "contatti") {
    jpeg = *encode_jpeg(ImmagineRgb{16, 16, Bytes(16 * 16 * 3, 200)}, 80);
    protocol::Profilo profilo;
    profilo.foto_visibile_a = std::move(chi);
    // The empty upload state also replaces that of an earlier call, so a test can call foto again
    // with another age.
    ASSERT_TRUE(store::profilo_save(*engine().store.lock(), profilo, ByteView(jpeg), protocol::StatoMiaFoto{}));
    // Without an age the photo stays stored but not uploaded, and the profile has no reference to
    // it.
    if (!eta_ms) return;
    ASSERT_TRUE(*corri(renew_profile_photo(condiviso(), false)));
    auto store = engine().store.lock();
    auto caricata = store::mia_foto_stato_get(*store).value();
    caricata.caricata_ms = orologio->unix_ms() - *eta_ms;
    // The profile is loaded again because the renewal has put the reference and version into the
    // stored one; saving the local profilo would lose them.
    ASSERT_TRUE(store::profilo_save(*store, store::load_profilo(*store).value(), ByteView(jpeg), caricata));
  }
  protocol::Profilo profilo() { return store::load_profilo(*engine().store.lock()).value(); }
  // Empty when the profile has no uploaded photo.
  std::string blob() { return profilo().foto.value_or(protocol::AttachmentRef{}).id; }

  Bytes jpeg;
};

TEST_F(Fotografo, ARenewalUploadsAgainAndTheRotationDeletesTheOldBlob) {
  foto(std::nullopt);
  // A stored photo waiting for its first upload.
  ASSERT_TRUE(*corri(renew_profile_photo(condiviso(), false)));
  const auto primo = profilo();
  ASSERT_TRUE(primo.foto);
  EXPECT_EQ(primo.foto_versione, 1U);
  EXPECT_TRUE(servizio.stato().blob_tenuto(primo.foto->id));
  EXPECT_EQ(primo.foto->id.size(), 32U);
  // The id is a UUID as 32 hex digits without dashes, where the digit at index 12 is the version,
  // 4 for a random one.
  EXPECT_EQ(primo.foto->id[12], '4');

  // Renewing keeps the old blob; rotating deletes it.
  ASSERT_TRUE(*corri(renew_profile_photo(condiviso(), false)));
  const auto secondo = profilo();
  EXPECT_NE(secondo.foto->id, primo.foto->id);
  EXPECT_EQ(secondo.foto_versione, 2U);
  EXPECT_TRUE(servizio.stato().blob_tenuto(primo.foto->id));
  ASSERT_TRUE(*corri(renew_profile_photo(condiviso(), true)));
  const auto terzo = profilo();
  // The rotation removes the blob it replaces, that of the second upload. The first was already
  // left behind by the plain renewal.
  EXPECT_FALSE(servizio.stato().blob_tenuto(secondo.foto->id));
  EXPECT_TRUE(servizio.stato().blob_tenuto(terzo.foto->id));
  const auto stato = store::mia_foto_stato_get(*engine().store.lock()).value();
  // The clock has not been moved, so the recorded time equals the present one exactly.
  EXPECT_EQ(stato.caricata_ms, orologio->unix_ms());
  EXPECT_FALSE(stato.ruota_dovuta);
}

TEST_F(Fotografo, ASecondRenewalOrOneWithoutAPhotoDoesNothing) {
  EXPECT_FALSE(*corri(renew_profile_photo(condiviso(), false)));
  foto(std::nullopt);
  const std::size_t blob = servizio.stato().blob_tenuti();
  // Set by hand to stand for a renewal already running. The call must then return false, upload
  // nothing and leave the profile without a reference.
  stato_di(engine().allegati).foto_condivisa.rinnovo_in_corso = true;
  EXPECT_FALSE(*corri(renew_profile_photo(condiviso(), false)));
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob);
  EXPECT_FALSE(profilo().foto);
}

TEST_F(Fotografo, WhatEachMessageCarriesOfThePhoto) {
  auto& bea = pari("bea", 1);
  connetti();
  // One day old is well within the limit, so sending does not set off a renewal that would change
  // the reference under the comparisons.
  foto(kGiorno);
  // Waits until n messages in total have been opened and returns the profile in the latest. The
  // count is cumulative, so it has to grow by one with each message sent.
  const auto aperto = [&](std::size_t n) {
    EXPECT_TRUE(aspetta([&] {
      raccogli_consegne(bea);
      return bea.aperti.size() >= n;
    }));
    return bea.aperti.back().profilo;
  };
  // Someone we never wrote to learns of no photo from a reaction...
  ASSERT_TRUE(corri(send_message_body_to(condiviso(), bea.indirizzo(), bea.elenco.devices.front().identity,
                                         B{B::Reaction{}})));
  auto p = aperto(1);
  // Either no profile travels at all, or one that gives away neither the photo nor its version.
  EXPECT_TRUE(!p || (!p->foto && p->foto_versione == 0));
  // ... and sees it with a text, without the visibility.
  ASSERT_TRUE(scrivi(bea, "ciao"));
  p = aperto(2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->foto, profilo().foto);
  EXPECT_FALSE(p->foto_visibile_a);
  // With "nessuno" the version stays and the photo does not go.
  {
    auto store = engine().store.lock();
    auto pr = store::load_profilo(*store).value();
    pr.foto_visibile_a = "nessuno";
    // The upload state is written back as it was, so only the visibility changes.
    ASSERT_TRUE(store::profilo_save(*store, pr, ByteView(jpeg), store::mia_foto_stato_get(*store).value()));
  }
  ASSERT_TRUE(scrivi(bea, "ancora"));
  p = aperto(3);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->foto);
  EXPECT_EQ(p->foto_versione, profilo().foto_versione);
}

TEST_F(Fotografo, TheSealingPathRenewsAnUploadOlderThanTwentyFiveDays) {
  auto& bea = pari("bea", 1);
  connetti();
  foto(24 * kGiorno);
  const auto prima = blob();
  ASSERT_TRUE(scrivi(bea, "ventiquattro giorni"));
  ASSERT_TRUE(aspetta([&] {
    raccogli_consegne(bea);
    return !bea.aperti.empty();
  }));
  // At 24 days the delivered message must have started no renewal: the flag is clear and the blob
  // is the same.
  EXPECT_FALSE(stato_di(engine().allegati).foto_condivisa.rinnovo_in_corso.load());
  EXPECT_EQ(blob(), prima);

  foto(26 * kGiorno);
  // Read after foto, which uploads anew before backdating, so this is the id of the 26-day-old
  // upload and not the one in prima.
  const auto vecchio = blob();
  ASSERT_TRUE(scrivi(bea, "ventisei giorni"));
  // The renewal may finish after the send has returned, so the test waits for the new id and then
  // for the flag to clear.
  EXPECT_TRUE(aspetta([&] { return blob() != vecchio; }));
  EXPECT_TRUE(aspetta([&] { return !stato_di(engine().allegati).foto_condivisa.rinnovo_in_corso.load(); }));
  EXPECT_EQ(store::mia_foto_stato_get(*engine().store.lock()).value().caricata_ms, orologio->unix_ms());
}

TEST(VisibilitaDellaFoto, WhoMaySeeThePhoto) {
  Client client = apri(config_di_prova());
  Engine& engine = test_engine(client);
  // An address made up here and passed as our own, so sono_io has to come from comparing it with
  // the peer.
  const protocol::IdentityAddress io{protocol::RealmId::public_realm(), Uuid::random()};
  // Stores a contact with a random address, after cambia has set its flags, and returns the
  // address.
  const auto contatto = [&](auto cambia) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = "c" + c.address.aci.text().substr(0, 6);
    cambia(c);
    EXPECT_TRUE(store::put_contact(*engine.store.lock(), c, 1));
    return c.address;
  };
  const auto scritto = contatto([](auto& c) { c.gli_avevo_scritto = true; });
  const auto mai_scritto = contatto([](auto&) {});
  // Already written to, which alone would make the photo visible, so the hidden result must come
  // from the block. The contact cut off below is built the same way.
  const auto bloccato = contatto([](auto& c) {
    c.gli_avevo_scritto = true;
    c.blocked = true;
  });
  const auto richiesta = contatto([](auto& c) { c.richiesta = true; });
  const auto rifiutata = contatto([](auto& c) { c.rifiutata = true; });
  const auto reciso = contatto([](auto& c) { c.gli_avevo_scritto = true; });
  ASSERT_TRUE(store::recisione_applica(*engine.store.lock(), reciso, 1, 1, std::nullopt));
  const protocol::IdentityAddress sconosciuto{protocol::RealmId::public_realm(), Uuid::random()};
  const auto in_ritiro = contatto([](auto& c) { c.gli_avevo_scritto = true; });
  // The set is keyed by the address as text. This contact would otherwise be visibile, so the
  // entry has to take precedence.
  stato_di(engine.allegati).foto_condivisa.ritiri_in_corso.insert(protocol::address_to_text(in_ritiro));

  const B testo{B::Text{}};
  const B reazione{B::Reaction{}};
  const B inoltrato{B::Inoltrato{testo}};
  const B agente{B::DaUnAgente{B{B::Sticker{}}}};
  // Wrappers are looked through to the innermost body: here Sync holds Inoltrato, which holds
  // Text, so it counts as a text. The agent's Sticker counts like one too, while a bare Reaction
  // does not.
  const B copia{B::Sync{"", "", "", B{B::Inoltrato{testo}}, std::nullopt, std::nullopt}};
  struct Caso {
    const char* nome;
    protocol::IdentityAddress peer;
    const B* corpo;
    VisibilitaFoto attesa;
  };
  const std::vector<Caso> casi = {
      {"io", io, &reazione, VisibilitaFoto::sono_io},
      {"in ritiro", in_ritiro, &testo, VisibilitaFoto::in_ritiro},
      {"sconosciuto", sconosciuto, &testo, VisibilitaFoto::nascosta},
      {"bloccato", bloccato, &testo, VisibilitaFoto::nascosta},
      {"richiesta", richiesta, &testo, VisibilitaFoto::nascosta},
      {"rifiutata", rifiutata, &testo, VisibilitaFoto::nascosta},
      {"reciso", reciso, &testo, VisibilitaFoto::nascosta},
      {"mai scritto, testo", mai_scritto, &testo, VisibilitaFoto::visibile},
      {"mai scritto, reazione", mai_scritto, &reazione, VisibilitaFoto::nascosta},
      {"mai scritto, inoltrato", mai_scritto, &inoltrato, VisibilitaFoto::visibile},
      {"mai scritto, da un agente", mai_scritto, &agente, VisibilitaFoto::visibile},
      {"mai scritto, copia", mai_scritto, &copia, VisibilitaFoto::visibile},
      {"scritto, reazione", scritto, &reazione, VisibilitaFoto::visibile},
  };
  // Taken after the last contatto call, since that helper locks the store for itself.
  auto store = engine.store.lock();
  for (const auto& c : casi) {
    auto v = photo_visible_to_peer(engine, *store, io, c.peer, *c.corpo);
    ASSERT_TRUE(v) << c.nome;
    EXPECT_EQ(*v, c.attesa) << c.nome;
  }
}

}  // namespace
}  // namespace qv::client::test
