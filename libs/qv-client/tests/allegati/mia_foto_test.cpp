/*
 * Follows the user's own profile photo through setting, choosing who sees it, removal, marking for
 * rotation and import from a backup. After an operation the tests compare four places that must
 * agree: the stored profile, the stored JPEG with its state, the blobs held by the service, and
 * the announcements to our devices and contacts. A successful change raises the photo version and
 * announces it once; a refused one must leave all four as they were. Time comes from the test's
 * clock, so ages and daily limits are exact to the millisecond.
 */
#include "allegati/mia_foto.hpp"

#include <gtest/gtest.h>

#include "allegati/stato_dell_area.hpp"
#include "../invio/prova_invio.hpp"
#include "annunci_di_prova.hpp"
#include "allegati/foto_condivisa.hpp"
#include "allegati/foto_profilo.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/messaggi/foto_profilo.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/contatti.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kGiorno = kGiornoMs;

// A picture with detail in both directions, so that a wrong crop or resampling shows.
Bytes picture(std::uint32_t larghezza, std::uint32_t altezza) {
  ImmagineRgb immagine{larghezza, altezza, Bytes(std::size_t{larghezza} * altezza * 3)};
  for (std::uint32_t y = 0; y < altezza; ++y) {
    for (std::uint32_t x = 0; x < larghezza; ++x) {
      auto* p = &immagine.pixel[(std::size_t{y} * larghezza + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / larghezza);
      p[1] = static_cast<std::uint8_t>(y * 255 / altezza);
      // Blue alternates in squares of 40 pixels, on top of the horizontal red and vertical green
      // ramps.
      p[2] = static_cast<std::uint8_t>((x / 40 + y / 40) % 2 ? 220 : 30);
    }
  }
  return *encode_jpeg(immagine, 90);
}

Bytes testo(std::string_view t) {
  const auto v = as_bytes(t);
  return Bytes(v.begin(), v.end());
}

// Recording a change first drops the entries that are too old and then appends the current time.
// The count and the recording must agree on what too old means, or the limit would drift.
TEST(LimiteDeiCambi, TenChangesFitInADayAndOldOnesAreForgotten) {
  const std::uint64_t now = 1'700'000'000'000;
  struct Caso {
    const char* nome;
    std::vector<std::uint64_t> cambi;
    std::size_t recenti;
    std::vector<std::uint64_t> dopo;
  };
  // A change counts while it is less than a day old: an age of exactly one day is already out, one
  // millisecond less is in. A time after now still counts, so a clock set back does not free a
  // place. The last case shows that the remaining entries are not sorted.
  const std::vector<Caso> casi = {
      {"none", {}, 0, {now}},
      {"one just under a day", {now - kGiorno + 1}, 1, {now - kGiorno + 1, now}},
      {"one exactly a day old", {now - kGiorno}, 0, {now}},
      {"one in the future", {now + 5}, 1, {now + 5, now}},
      {"order kept around a forgotten one", {now - 3, now - 2 * kGiorno, now - 9}, 2, {now - 3, now - 9, now}},
  };
  for (const auto& c : casi) {
    protocol::StatoMiaFoto stato;
    stato.cambi_ms = c.cambi;
    EXPECT_EQ(photo_changes_in_last_day(stato, now), c.recenti) << c.nome;
    record_photo_change(stato, now);
    EXPECT_EQ(stato.cambi_ms, c.dopo) << c.nome;
  }

  protocol::Profilo profilo;
  // The version stops at its maximum. Wrapping to 0 would make the newest photo look older than
  // the earlier ones.
  profilo.foto_versione = UINT64_MAX - 1;
  raise_photo_version(profilo);
  raise_photo_version(profilo);
  EXPECT_EQ(profilo.foto_versione, UINT64_MAX);
}

struct MiaFoto : InvioColServizio {
  // The counters are created by the initialisers at the end of the struct, which run before this
  // body. The engine then announces to them, and the tests read the totals.
  MiaFoto() {
    engine().own_devices = miei;
    engine().profilo_ai_contatti = contatti;
  }
  // Reads the store on each call, so the tests see what was really saved and not a copy held by
  // the engine.
  protocol::Profilo profilo() { return store::load_profilo(*engine().store.lock()).value(); }
  protocol::StatoMiaFoto stato() { return store::mia_foto_stato_get(*engine().store.lock()).value(); }
  // Copies the bytes out of the stored value; no value means that no photo is stored.
  std::optional<Bytes> jpeg() {
    auto j = store::meta_get(*engine().store.lock(), kMiaFotoJpeg).value();
    if (!j) return std::nullopt;
    return Bytes(j->data(), j->data() + j->size());
  }
  // Saves a profile and state prepared by the test without losing the photo. A save with no JPEG
  // clears the stored one, so the current bytes are read and passed in again. The view points into
  // j, which must live until the save is done, and one lock covers both steps.
  void salva(const protocol::Profilo& p, const protocol::StatoMiaFoto& s) {
    auto store = engine().store.lock();
    auto j = store::meta_get(*store, kMiaFotoJpeg).value();
    std::optional<ByteView> kept;
    if (j) kept = ByteView(j->data(), j->size());
    ASSERT_TRUE(store::profilo_save(*store, p, kept, s));
  }
  // Gives the version the profile has after the change, or the error.
  std::expected<std::uint64_t, ClientError> imposta(Bytes immagine) {
    return corri(set_own_photo(condiviso(), std::move(immagine)));
  }
  std::expected<void, ClientError> visibile_a(std::string chi) {
    return corri(set_photo_visibility(condiviso(), std::move(chi)));
  }
  // The blob the service holds under the profile's reference opens to the stored photo.
  void uploaded_is_stored() {
    const auto p = profilo();
    ASSERT_TRUE(p.foto);
    const auto blob = servizio.stato().blob_tenuto(p.foto->id);
    ASSERT_TRUE(blob);
    // Opening needs the key in the profile's reference, so this shows that the reference, the blob
    // and the local JPEG belong to the same photo.
    auto aperto = protocol::open_attachment(*p.foto, *blob);
    ASSERT_TRUE(aperto);
    EXPECT_EQ(*aperto, jpeg());
    EXPECT_EQ(p.foto->filename, "foto");
    EXPECT_EQ(p.foto->mime, "image/jpeg");
  }
  // Our devices and our contacts are told `n` times in all, and no more within a short while.
  void annunciata(std::size_t n) {
    // The totals count from the start of the test. Waiting for at least n and then a little longer
    // lets an extra announcement arrive, so that the exact comparison can catch it.
    EXPECT_TRUE(aspetta([&] { return miei->annunci.load() >= n && contatti->annunci.load() >= n; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(miei->annunci.load(), n);
    EXPECT_EQ(contatti->annunci.load(), n);
  }

  std::shared_ptr<AnnunciContati> miei = std::make_shared<AnnunciContati>();
  std::shared_ptr<ProfiloContato> contatti = std::make_shared<ProfiloContato>();
};

TEST_F(MiaFoto, APictureIsMadeIntoThePhotoUploadedAndStored) {
  // The side is the shorter one, capped at 640: 2000x1000 and 3000x3000 give 640, while 300x500
  // gives 300.
  struct Caso {
    std::uint32_t larghezza, altezza;
    std::uint16_t lato;
  };
  // Wide, large and small: cropped to the centre, brought down to 640, never enlarged.
  const std::vector<Caso> casi = {{2000, 1000, 640}, {3000, 3000, 640}, {300, 500, 300}};
  std::optional<std::string> precedente;
  std::uint64_t versione = 0;
  for (const auto& c : casi) {
    // The test's clock moves when it is told to, so the upload time and the recorded change must
    // equal this value exactly.
    const std::uint64_t adesso = orologio->unix_ms();
    auto v = imposta(picture(c.larghezza, c.altezza));
    ASSERT_TRUE(v) << error_text(v.error());
    EXPECT_EQ(*v, ++versione);
    const auto p = profilo();
    EXPECT_EQ(p.foto_versione, versione);
    EXPECT_EQ(p.foto_visibile_a, "contatti");
    const auto foto = jpeg();
    ASSERT_TRUE(foto);
    EXPECT_LE(foto->size(), protocol::kMaxPhotoBytes);
    EXPECT_EQ(protocol::check_profile_photo(*foto), (protocol::PhotoSize{c.lato, c.lato})) << c.larghezza;
    uploaded_is_stored();
    ASSERT_EQ(p.foto->id.size(), 32U);
    // In a UUID written as 32 hex digits without hyphens, the digit at index 12 is the version; 4
    // marks a random one, so the id tells nothing about the photo.
    EXPECT_EQ(p.foto->id[12], '4');
    // The blob it replaced is gone from the service.
    if (precedente) {
      EXPECT_FALSE(servizio.stato().blob_tenuto(*precedente));
    }
    precedente = p.foto->id;
    const auto s = stato();
    EXPECT_EQ(s.caricata_ms, adesso);
    EXPECT_FALSE(s.ruota_dovuta);
    EXPECT_EQ(s.cambi_ms.back(), adesso);
    EXPECT_EQ(s.cambi_ms.size(), versione);
    annunciata(versione);
    // A second passes before the next round, so that an upload time left over from this one would
    // not pass the check.
    orologio->avanza(std::chrono::milliseconds(1000));
  }
}

TEST_F(MiaFoto, AChoiceOfNobodyOutlivesANewPhotoButNotARemoval) {
  ASSERT_TRUE(imposta(picture(200, 200)));
  ASSERT_TRUE(visibile_a("nessuno"));
  ASSERT_TRUE(imposta(picture(210, 200)));
  EXPECT_EQ(profilo().foto_visibile_a, "nessuno");
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  // Removal clears the choice, so the next photo starts again from the default of contacts, while
  // a mere replacement keeps it.
  EXPECT_FALSE(profilo().foto_visibile_a);
  ASSERT_TRUE(imposta(picture(220, 200)));
  EXPECT_EQ(profilo().foto_visibile_a, "contatti");
}

TEST_F(MiaFoto, AFailedChangeStoresUploadsAndRecordsNothing) {
  // A good photo goes in first, so that a failed change has something it could damage and the
  // comparisons below are not between empty values.
  ASSERT_TRUE(imposta(picture(200, 200)));
  const auto prima = profilo();
  const auto stato_prima = stato();
  const auto jpeg_prima = jpeg();
  const std::size_t blob_prima = servizio.stato().blob_tenuti();
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    Bytes immagine;
    Codice codice;
    std::string testo;
  };
  // The failures come from different stages: two from reading the picture, one from a line that is
  // down and one from the service refusing the blob. An empty expected text means that just the
  // code is compared.
  const std::vector<Caso> casi = {
      {"not a picture", [] {}, testo("ciao"), Codice::foto_non_valida, "la foto scelta non si legge"},
      {"a picture without pixels", [] {}, Bytes{0xff, 0xd8, 0xff, 0xd9}, Codice::foto_non_valida,
       "la foto scelta non si legge"},
      {"the line is down", [&] { engine().linea.offline = true; }, picture(200, 200), Codice::rete,
       "non si raggiunge il server: controlla la connessione. (la linea e' caduta)"},
      {"the upload is refused",
       [&] { servizio.stato().controlli().imponi({"/v1/blobs", 503, "", "", 20}); }, picture(200, 200),
       Codice::server, ""},
  };
  for (const auto& c : casi) {
    c.prepara();
    auto v = imposta(c.immagine);
    // The faults are lifted before the checks, so that the next case starts with a working line
    // and service.
    engine().linea.offline = false;
    servizio.stato().controlli().azzera();
    ASSERT_FALSE(v) << c.nome;
    EXPECT_EQ(v.error().codice(), c.codice) << c.nome << ": " << error_text(v.error());
    if (!c.testo.empty()) {
      EXPECT_EQ(error_text(v.error()), c.testo) << c.nome;
    }
    EXPECT_EQ(profilo(), prima) << c.nome;
    EXPECT_EQ(stato(), stato_prima) << c.nome;
    EXPECT_EQ(jpeg(), jpeg_prima) << c.nome;
    EXPECT_EQ(servizio.stato().blob_tenuti(), blob_prima) << c.nome;
  }
  // The single announcement is the one for the photo set at the start; the failures added none.
  annunciata(1);
}

TEST_F(MiaFoto, TheEleventhChangeOfADayIsRefusedBeforeAnyWork) {
  const std::uint64_t adesso = orologio->unix_ms();
  protocol::StatoMiaFoto pieno;
  // Nine within the day and one a day old.
  for (std::uint64_t i = 1; i <= 9; ++i) pieno.cambi_ms.push_back(adesso - i * 3'600'000);
  // Exactly a day old, so it no longer counts: nine changes are left, and the next one is the
  // tenth and last allowed.
  pieno.cambi_ms.push_back(adesso - kGiorno);
  salva(protocol::Profilo{}, pieno);
  ASSERT_TRUE(imposta(picture(200, 200)));
  auto dopo = stato().cambi_ms;
  // Nine kept plus the new one. The entry a day old was dropped when the change was recorded, and
  // the first entry is still the one from an hour ago.
  EXPECT_EQ(dopo.size(), 10U);
  EXPECT_EQ(dopo.front(), adesso - 3'600'000);
  EXPECT_EQ(dopo.back(), adesso);

  // The eleventh attempt must leave no trace, neither in the profile nor on the service.
  const auto prima = profilo();
  const std::size_t blob_prima = servizio.stato().blob_tenuti();
  auto v = imposta(picture(200, 200));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().codice(), Codice::foto_troppi_cambi);
  EXPECT_EQ(error_text(v.error()), "troppe foto del profilo nuove oggi");
  EXPECT_EQ(profilo(), prima);
  EXPECT_EQ(servizio.stato().blob_tenuti(), blob_prima);
  // Even an unreadable picture is refused for the limit first.
  EXPECT_EQ(imposta(testo("ciao")).error().codice(), Codice::foto_troppi_cambi);

  // Once the oldest of the ten is a day old, one more fits.
  orologio->avanza(std::chrono::milliseconds(kGiorno - 9 * 3'600'000));
  // The entry that was nine hours old is now exactly a day old and stops counting. The refused
  // attempts above took no place, otherwise the limit would still be reached.
  EXPECT_TRUE(imposta(picture(200, 200)));
}

TEST_F(MiaFoto, RemovingDeletesTheStoredPhotoAndItsUpload) {
  // Nothing to remove: nothing changes.
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  EXPECT_EQ(profilo(), protocol::Profilo{});
  // Not even an empty state is written when there was nothing to remove.
  EXPECT_FALSE(store::meta_get(*engine().store.lock(), "mia_foto_stato").value());
  annunciata(0);

  ASSERT_TRUE(imposta(picture(200, 200)));
  const auto blob = profilo().foto->id;
  // The list of changes has to survive the removal; otherwise removing the photo would be a way to
  // reset the daily limit.
  const auto cambi = stato().cambi_ms;
  ASSERT_TRUE(servizio.stato().blob_tenuto(blob));
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  const auto p = profilo();
  EXPECT_FALSE(p.foto);
  EXPECT_FALSE(p.foto_visibile_a);
  // Setting the photo gave version 1 and removing it gives 2, so the removal also shows as
  // something newer.
  EXPECT_EQ(p.foto_versione, 2U);
  EXPECT_FALSE(jpeg());
  EXPECT_FALSE(servizio.stato().blob_tenuto(blob));
  // The upload time returns to zero and the rotation mark is off; the removal itself is not
  // recorded as a change.
  EXPECT_EQ(stato(), (protocol::StatoMiaFoto{0, cambi, false}));
  annunciata(2);

  // A photo still waiting for its first upload is removed too.
  ASSERT_TRUE(store::profilo_save(*engine().store.lock(), p, ByteView(picture(64, 64)), {}));
  // The profile saved above has no reference to an upload, just the stored JPEG. That is enough
  // for the removal to count as a change and raise the version to 3.
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  EXPECT_FALSE(jpeg());
  EXPECT_EQ(profilo().foto_versione, 3U);
  // Now neither a reference nor a JPEG is left, so the version and the announcements stay where
  // they are.
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  EXPECT_EQ(profilo().foto_versione, 3U);
  annunciata(3);
}

TEST_F(MiaFoto, OnlyTwoWordsChooseWhoSeesThePhoto) {
  ASSERT_TRUE(imposta(picture(200, 200)));
  const auto prima = profilo();
  // The word must match exactly: a capital letter, a space at either end or an empty string is
  // refused, and nothing is saved.
  for (const std::string chi : {"chiunque", "conosciuti", "Contatti", " nessuno", "contatti ", ""}) {
    auto r = visibile_a(chi);
    ASSERT_FALSE(r) << chi;
    EXPECT_EQ(r.error().codice(), Codice::backup) << chi;
    EXPECT_EQ(error_text(r.error()), "errore di backup: «" + chi + "» non e' una scelta per la foto");
    EXPECT_EQ(profilo(), prima) << chi;
  }
  struct Passo {
    std::string chi;
    std::uint64_t versione;
    std::size_t annunci;
  };
  // The same word again saves and announces nothing.
  const std::vector<Passo> scelte = {{"contatti", 1, 1}, {"nessuno", 2, 2}, {"nessuno", 2, 2}, {"contatti", 3, 3}};
  // Version and announcements rise together. Of the four steps the first and the third repeat the
  // current choice, so the version goes from 1 to 3 and not to 5.
  for (const auto& passo : scelte) {
    ASSERT_TRUE(visibile_a(passo.chi)) << passo.chi;
    EXPECT_EQ(profilo().foto_visibile_a, passo.chi);
    EXPECT_EQ(profilo().foto_versione, passo.versione) << passo.chi;
    annunciata(passo.annunci);
  }
  // A choice changes who is shown the photo, not the photo: the recent upload keeps its reference.
  EXPECT_EQ(profilo().foto, prima.foto);
  EXPECT_EQ(jpeg().has_value(), true);
}

TEST_F(MiaFoto, WithoutAPhotoTheChoiceIsNotStored) {
  ASSERT_TRUE(visibile_a("nessuno"));
  // The whole profile still equals a new one, so the version has not moved either.
  EXPECT_EQ(profilo(), protocol::Profilo{});
  EXPECT_EQ(servizio.stato().blob_tenuti(), 0U);
  annunciata(0);
}

TEST_F(MiaFoto, ShowingAnOldUploadToContactsUploadsItAgain) {
  struct Caso {
    std::uint64_t eta;
    bool rinnovata;
  };
  // An upload 24 days old is kept and one 26 days old is replaced; the limit lies between the two.
  const std::vector<Caso> casi = {{24 * kGiorno, false}, {26 * kGiorno, true}};
  ASSERT_TRUE(imposta(picture(200, 200)));
  for (const auto& c : casi) {
    // The choice has to leave contacts first, because repeating the current word does nothing and
    // would not reach the renewal.
    ASSERT_TRUE(visibile_a("nessuno"));
    auto s = stato();
    // Moves the upload back in time instead of the clock forward, so the renewed time can be
    // compared with an unchanged now.
    s.caricata_ms = orologio->unix_ms() - c.eta;
    salva(profilo(), s);
    const auto blob = profilo().foto->id;
    ASSERT_TRUE(visibile_a("contatti"));
    EXPECT_EQ(profilo().foto->id != blob, c.rinnovata) << c.eta;
    EXPECT_EQ(stato().caricata_ms == orologio->unix_ms(), c.rinnovata) << c.eta;
    if (c.rinnovata) uploaded_is_stored();
  }
  // An upload time after now is not trusted either.
  ASSERT_TRUE(visibile_a("nessuno"));
  // One millisecond ahead of the clock gives no usable age: an unsigned subtraction would wrap
  // around. The photo is uploaded again.
  auto s = stato();
  s.caricata_ms = orologio->unix_ms() + 1;
  salva(profilo(), s);
  const auto blob = profilo().foto->id;
  ASSERT_TRUE(visibile_a("contatti"));
  EXPECT_NE(profilo().foto->id, blob);
}

TEST_F(MiaFoto, TheRotationMarkRaisesTheVersionAndKeepsTheRest) {
  // The guard ends with each call, so the reads between the marks can lock the store again.
  auto mark = [&] {
    auto store = engine().store.lock();
    ASSERT_TRUE(mark_own_photo_rotation(*store));
  };
  // Without a photo the mark is still set and the version still rises; no photo appears because of
  // it.
  mark();
  EXPECT_EQ(profilo().foto_versione, 1u);
  EXPECT_TRUE(stato().ruota_dovuta);
  EXPECT_FALSE(jpeg());

  ASSERT_TRUE(imposta(picture(640, 480)));
  const auto before = profilo();
  const auto photo = jpeg();
  // Written since by another process: the mark reads it again rather than a copy of its own.
  auto changed = before;
  changed.foto_visibile_a = "nessuno";
  salva(changed, stato());
  mark();
  mark();
  // Each mark raises the version, even when the rotation is already due: two marks, two steps.
  EXPECT_EQ(profilo().foto_versione, before.foto_versione + 2);
  EXPECT_EQ(profilo().foto_visibile_a, std::optional<std::string>("nessuno"));
  // The mark leaves the reference and the JPEG alone; it just records that a rotation is due.
  EXPECT_EQ(profilo().foto, before.foto);
  EXPECT_TRUE(stato().ruota_dovuta);
  EXPECT_EQ(jpeg(), photo);

  // At the maximum the version stays as it is, and the mark still succeeds.
  auto at_top = profilo();
  at_top.foto_versione = UINT64_MAX;
  salva(at_top, stato());
  mark();
  EXPECT_EQ(profilo().foto_versione, UINT64_MAX);
}

struct ImportaFoto : MiaFoto {
  // Works on the locked store alone, with no task to run. The result is true when the photo was
  // taken, false when it was passed over, and an error is something else.
  std::expected<bool, ClientError> importa(std::string_view hex, std::optional<std::string_view> chi) {
    return import_own_photo(*engine().store.lock(), hex, chi);
  }
};

TEST_F(ImportaFoto, AStoredPhotoComesBackWaitingForItsUpload) {
  const Bytes foto = picture(64, 64);
  struct Caso {
    std::optional<std::string_view> chi;
    std::string atteso;
  };
  // Contacts see the photo only if the backup says exactly \"contatti\". A missing or unknown word
  // falls back to nobody, so a doubtful backup does not show the photo to more people.
  const std::vector<Caso> casi = {
      {"contatti", "contatti"}, {"nessuno", "nessuno"}, {std::nullopt, "nessuno"}, {"Contatti", "nessuno"}};
  for (const auto& c : casi) {
    // Clears the photo of the previous round, since an import does not replace one, and plants an
    // old state. The check at the end of the loop shows that the import resets it.
    ASSERT_TRUE(store::profilo_save(*engine().store.lock(), protocol::Profilo{}, std::nullopt,
                                    protocol::StatoMiaFoto{5, {5}, true}));
    auto preso = importa(to_hex(foto), c.chi);
    ASSERT_TRUE(preso);
    EXPECT_TRUE(*preso) << c.atteso;
    const auto p = profilo();
    EXPECT_FALSE(p.foto);
    // An import does not raise the version: nothing has been uploaded that others could fetch.
    EXPECT_EQ(p.foto_versione, 0U);
    EXPECT_EQ(p.foto_visibile_a, c.atteso);
    EXPECT_EQ(jpeg(), foto);
    EXPECT_EQ(stato(), protocol::StatoMiaFoto{});
  }
  EXPECT_EQ(servizio.stato().blob_tenuti(), 0U);
  // Such a photo is uploaded by the next renewal.
  EXPECT_TRUE(*corri(renew_profile_photo(condiviso(), false)));
  // The renewal gave the stored photo its first reference.
  EXPECT_TRUE(profilo().foto);
}

// A restored photo waits for its first upload: who sees it is chosen all the same, and its upload
// shows it to whom the choice says.
TEST_F(ImportaFoto, AWaitingPhotoTakesTheChoice) {
  struct Caso {
    std::string_view importata, scelta;
    bool caricata;
  };
  // Choosing contacts needs an upload they can fetch, so it happens at once; choosing nobody
  // leaves the photo waiting.
  const std::vector<Caso> casi = {{"contatti", "nessuno", false}, {"nessuno", "contatti", true}};
  for (const auto& c : casi) {
    // An import is refused while a photo is stored, so the one from the previous round goes first.
    // In the first round there is nothing to remove, which is a success too.
    ASSERT_TRUE(corri(remove_own_photo(condiviso())));
    ASSERT_TRUE(importa(to_hex(picture(64, 64)), c.importata).value());
    ASSERT_TRUE(visibile_a(std::string(c.scelta))) << c.scelta;
    EXPECT_EQ(profilo().foto_visibile_a, c.scelta);
    // The choice of contacts uploads the photo at once, as for an old upload.
    EXPECT_EQ(profilo().foto.has_value(), c.caricata) << c.scelta;
    // Uploaded later, the photo goes to a contact only as the choice says.
    const auto rinnovata = corri(renew_profile_photo(condiviso(), false));
    // The renewal answers true in both cases, also when the choice of contacts has just uploaded
    // the photo.
    ASSERT_TRUE(rinnovata && *rinnovata) << c.scelta;
    // Builds what a contact would receive: with the choice of nobody the reference is left out,
    // although the profile now has one.
    const auto per_il_contatto = protocol::profile_for_peer(profilo(), protocol::DecisioneFoto::SoloContatti);
    EXPECT_EQ(per_il_contatto.foto.has_value(), c.scelta == "contatti") << c.scelta;
  }
}

TEST_F(ImportaFoto, NothingIsTakenOverAPhotoOrFromBadBytes) {
  const Bytes foto = picture(64, 64);
  Bytes commentata = foto;
  // A JPEG comment segment: its marker, a length of 4 that includes its own two bytes, and two
  // letters.
  const Bytes commento = {0xff, 0xfe, 0x00, 0x04, 'h', 'i'};
  // It goes right after the two bytes that open a JPEG, so the picture stays readable and the
  // extra text is what gets it refused.
  commentata.insert(commentata.begin() + 2, commento.begin(), commento.end());
  const std::string hex = to_hex(foto);
  struct Caso {
    const char* nome;
    std::string hex;
  };
  // The first two cases fail as hex, one by dropping a digit and one by letters outside the
  // alphabet. The others are valid hex whose bytes are not accepted as a photo.
  const std::vector<Caso> casi = {
      {"odd length", hex.substr(1)},
      {"not hex", "zz" + hex},
      {"not a picture", to_hex(as_bytes("ciao"))},
      {"too wide", to_hex(picture(700, 10))},
      {"a comment inside", to_hex(commentata)},
  };
  for (const auto& c : casi) {
    auto preso = importa(c.hex, "contatti");
    ASSERT_TRUE(preso) << c.nome;
    // Unusable data is passed over with false and not reported as an error. Nothing is stored, so
    // the next case again starts without a photo.
    EXPECT_FALSE(*preso) << c.nome;
    EXPECT_EQ(profilo(), protocol::Profilo{}) << c.nome;
    EXPECT_FALSE(jpeg()) << c.nome;
  }
  // A stored photo, uploaded or still waiting, is never replaced.
  const Bytes altra = picture(32, 32);
  // This photo has no upload yet, and that already protects it from the second import.
  ASSERT_TRUE(importa(to_hex(altra), "nessuno").value());
  EXPECT_FALSE(importa(hex, "contatti").value());
  EXPECT_EQ(jpeg(), altra);
  // Removing the waiting photo makes room for one that is set and uploaded in the normal way, to
  // try the import against that too.
  ASSERT_TRUE(corri(remove_own_photo(condiviso())));
  ASSERT_TRUE(imposta(picture(200, 200)));
  const auto p = profilo();
  const auto j = jpeg();
  EXPECT_FALSE(importa(hex, "contatti").value());
  EXPECT_EQ(profilo(), p);
  EXPECT_EQ(jpeg(), j);
}

}  // namespace
}  // namespace qv::client::test
