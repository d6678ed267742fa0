/*
 * Checks which wallpaper a conversation shows and how a shared picture gets there. A shared
 * wallpaper in force comes first, then the conversation's own, then the default for all. When the
 * shared picture is still to be fetched, reading the wallpaper starts a background download and
 * answers with what is available meanwhile. The fixture writes shared states directly into the
 * store and either runs the download to its end or waits for the one started by a read.
 */
#include "qv/client/facciata/sfondi.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "allegati/caricamento.hpp"
#include "allegati/sfondo_condiviso.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "ricezione/impostazioni_della_conversazione.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/contatti/sfondi.hpp"
#include "servizio_di_prova.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

Bytes valore(std::string_view testo) { return Bytes(testo.begin(), testo.end()); }

Bytes immagine(std::size_t n) {
  Bytes b(n);
  // The i / 1021 term makes later stretches differ from earlier ones: offsets 0 and 1024 hold 0
  // and 1.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 1021);
  return b;
}

// The media folder is set in the constructor because uploading a picture needs it.
struct SfondiDellaFacciata : ServizioTest {
  SfondiDellaFacciata() { engine().media = media_store_new(cartella.path / "media"); }

  std::string bea_testo() const { return protocol::address_to_text(bea.address); }

  // No chi means the default for all conversations, and no v removes the setting. The bytes stay
  // in b because the view only points at them and must remain valid during the call.
  void imposta(std::optional<std::string_view> chi, std::optional<std::string_view> v) {
    std::optional<Bytes> b;
    if (v) b = valore(*v);
    std::optional<ByteView> vista;
    if (b) vista = ByteView(*b);
    ASSERT_TRUE(set_wallpaper(*client, chi, vista));
  }
  // An error marks the test failed, so a nullopt in a passing test means that there is no
  // wallpaper to show.
  std::optional<Bytes> letto(std::optional<std::string_view> chi) {
    auto r = wallpaper(*client, chi);
    EXPECT_TRUE(r) << (r ? "" : error_text(r.error()));
    return r ? *r : std::nullopt;
  }

  protocol::SfondoComuneSalvato condiviso() {
    auto letta = store::sfondo_comune_get(*engine().store.lock(), bea_testo());
    EXPECT_TRUE(letta && *letta);
    return letta && *letta ? **letta : protocol::SfondoComuneSalvato{};
  }
  // Writes the state and, if given, the picture's bytes under the key made from the peer's index.
  // Without a blob only the state is written.
  void metti(const protocol::SfondoComuneSalvato& stato, std::optional<std::string_view> blob = std::nullopt) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::sfondo_comune_put(*store, bea_testo(), stato));
    if (blob) {
      ASSERT_TRUE(store::meta_put(*store, "sfondo_comune_blob:" + store::peer_idx_of(*store, bea_testo()).hex(), valore(*blob)));
    }
  }
  // Builds a state in force that either has its picture already or still has to download it:
  // c_e_blob is true exactly when no reference is given.
  protocol::SfondoComuneSalvato in_vigore(std::optional<protocol::AttachmentRef> da_scaricare = std::nullopt) {
    protocol::SfondoComuneSalvato stato;
    stato.vale = true;
    stato.versione = 3;
    stato.uid = Uuid::random().text();
    stato.c_e_blob = !da_scaricare;
    stato.da_scaricare = std::move(da_scaricare);
    return stato;
  }

  // The background download, run here to its end.
  void scarica(const protocol::SfondoComuneSalvato& stato) {
    // The version and uid of the given state go along with the reference, which lets a test run a
    // download for a state that is no longer the stored one.
    esecuzione::block_on(client->runtime(), download_shared_wallpaper(test_shared_engine(*client), bea_testo(),
                                                                      SfondoDaScaricare{*stato.da_scaricare, stato.versione, stato.uid}));
  }
  // Waits until the download that the read started has let go of the engine.
  void attendi_fine(long prima) {
    // A running download holds a share of the engine, so the use count falls back to prima when it
    // ends. The caller must take prima before the read that starts it. The wait gives up after
    // 4000 sleeps of 5 ms, at least 20 seconds.
    for (int i = 0; i < 4000 && test_shared_engine(*client).use_count() > prima; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(test_shared_engine(*client).use_count(), prima);
  }
  std::size_t eventi_sfondo() {
    std::size_t n = 0;
    for (const auto& e : drain_events(engine())) {
      if (const auto* sc = std::get_if<eventi::SfondoCondiviso>(&e)) n += sc->peer == bea_testo() ? 1 : 0;
    }
    return n;
  }

  TemporaryFolder cartella;
  protocol::Contact bea = contatto("bea", 9);
};

TEST_F(SfondiDellaFacciata, TheDefaultStandsWhereNoConversationHasItsOwn) {
  EXPECT_EQ(letto(std::nullopt), std::nullopt);
  EXPECT_EQ(letto(bea_testo()), std::nullopt);
  imposta(std::nullopt, "tutti");
  EXPECT_EQ(letto(std::nullopt), valore("tutti"));
  EXPECT_EQ(letto(bea_testo()), valore("tutti"));
  imposta(bea_testo(), "solo bea");
  EXPECT_EQ(letto(bea_testo()), valore("solo bea"));
  EXPECT_EQ(letto(std::nullopt), valore("tutti"));
  // A group's id is taken as it is, like any conversation text.
  imposta("gruppo-1", "del gruppo");
  EXPECT_EQ(letto("gruppo-1"), valore("del gruppo"));
  // Removing the conversation's own wallpaper brings the default back instead of leaving it with
  // none.
  imposta(bea_testo(), std::nullopt);
  EXPECT_EQ(letto(bea_testo()), valore("tutti"));
  imposta(std::nullopt, std::nullopt);
  EXPECT_EQ(letto(std::nullopt), std::nullopt);
}

TEST_F(SfondiDellaFacciata, TheConversationsOwnChoiceEndsTheSharedOne) {
  imposta(std::nullopt, "tutti");
  struct Caso {
    const char* nome;
    std::optional<std::string_view> proprio;
    std::optional<std::string_view> dopo;
  };
  // Removing the own wallpaper ends the shared one just as setting it does. In that case the
  // conversation falls back to the default, "tutti".
  for (const auto& c : {Caso{"set", "mio", "mio"}, Caso{"removed", std::nullopt, "tutti"}}) {
    SCOPED_TRACE(c.nome);
    // The previous round ended the shared wallpaper, so it is put in force again.
    metti(in_vigore(), "condiviso");
    EXPECT_EQ(letto(bea_testo()), valore("condiviso"));
    imposta(bea_testo(), c.proprio);
    EXPECT_FALSE(condiviso().vale);
    EXPECT_EQ(letto(bea_testo()), c.dopo ? std::optional(valore(*c.dopo)) : std::nullopt);
  }
}

TEST_F(SfondiDellaFacciata, ARefusedBlockedOrSeveredSharedWallpaperIsNeverShown) {
  imposta(bea_testo(), "mio");
  struct Caso {
    const char* nome;
    // A case either changes the state before it is stored or changes the contact in the store. The
    // state is otherwise in force with its picture present, so only that change can hide it.
    std::function<void(SfondiDellaFacciata&, protocol::SfondoComuneSalvato&)> prepara;
  };
  const Caso casi[] = {
      {"refused", [](SfondiDellaFacciata&, protocol::SfondoComuneSalvato& st) { st.rifiutato = true; }},
      {"not in force", [](SfondiDellaFacciata&, protocol::SfondoComuneSalvato& st) { st.vale = false; }},
      {"blocked",
       [](SfondiDellaFacciata& t, protocol::SfondoComuneSalvato&) {
         auto c = t.bea;
         c.blocked = true;
         ASSERT_TRUE(store::put_contact(*t.engine().store.lock(), c, 1));
       }},
      {"severed",
       [](SfondiDellaFacciata& t, protocol::SfondoComuneSalvato&) {
         ASSERT_TRUE(store::recisione_applica_tx(*t.engine().store.lock(), t.bea.address, 1, 1));
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto st = in_vigore();
    c.prepara(*this, st);
    metti(st, "condiviso");
    EXPECT_EQ(letto(bea_testo()), valore("mio"));
    // Saves bea unblocked again, so that the severed case is not hidden by the block of the one
    // before.
    ASSERT_TRUE(store::put_contact(*engine().store.lock(), bea, 1));
  }
}

TEST_F(SfondiDellaFacciata, APendingPictureIsFetchedInTheBackgroundAndThenShown) {
  imposta(std::nullopt, "tutti");
  // Two full chunks and 77 bytes, so the picture ends in a partial chunk.
  const Bytes foto = immagine(2 * protocol::kStreamChunkSize + 77);
  // The local copy is kept here so that the end of the test can show its removal.
  const auto ref = caricata(foto, true);
  metti(in_vigore(ref));
  const long prima = test_shared_engine(*client).use_count();
  // The first read starts the download but does not wait for it, so it still gives the default.
  EXPECT_EQ(letto(bea_testo()), valore("tutti"));
  attendi_fine(prima);
  EXPECT_EQ(letto(bea_testo()), foto);
  const auto st = condiviso();
  EXPECT_TRUE(st.c_e_blob);
  EXPECT_FALSE(st.da_scaricare);
  EXPECT_EQ(eventi_sfondo(), 1U);
  // Nothing names the picture's local copy any more.
  EXPECT_FALSE(media_file_exists(engine().media, ref.id));
}

TEST_F(SfondiDellaFacciata, APictureThePeerOffersIsFetchedAtTheFirstShowing) {
  const Bytes foto = immagine(9000);
  const protocol::SfondoComune offerta{protocol::SfondoComune::Foto{caricata(foto)}};
  {
    auto store = engine().store.lock();
    // The offer is applied as if it had arrived from bea. Only the reference is stored at this
    // point, and the picture is fetched when the wallpaper is first read.
    auto applicata = apply_shared_wallpaper(engine(), *store, bea.address, Uuid::random().text(), offerta, 1,
                                            orologio->ms.load(), false);
    ASSERT_TRUE(applicata && *applicata);
    EXPECT_TRUE(std::holds_alternative<eventi::SfondoCondiviso>(**applicata));
  }
  const long prima = test_shared_engine(*client).use_count();
  EXPECT_EQ(letto(bea_testo()), std::nullopt);
  attendi_fine(prima);
  EXPECT_EQ(letto(bea_testo()), foto);
  // The one event counted comes from the finished download; the event from applying the offer was
  // returned to the caller.
  EXPECT_EQ(eventi_sfondo(), 1U);
}

TEST_F(SfondiDellaFacciata, AConversationWhoseDownloadRunsStartsNoSecond) {
  const auto ref = caricata(immagine(5000));
  metti(in_vigore(ref));
  // Marks the conversation as already downloading, without a real download behind it.
  stato_di(engine().allegati).sfondi_in_download.lock()->insert(bea_testo());
  const auto prima = s.servizio.stato().controlli().viste().size();
  scarica(condiviso());
  EXPECT_EQ(s.servizio.stato().controlli().viste().size(), prima);
  EXPECT_TRUE(condiviso().da_scaricare);
  // The second download must not remove a mark that belongs to the first, or a third could start
  // beside it.
  EXPECT_TRUE(stato_di(engine().allegati).sfondi_in_download.lock()->contains(bea_testo()));
}

TEST_F(SfondiDellaFacciata, ThePictureSizeLimitSettlesTheWallpaperEitherWay) {
  struct Caso {
    std::size_t n;
    bool tenuta;
  };
  // A picture of exactly the limit is kept and one byte more is dropped. In both cases nothing is
  // left to download, so an oversized picture is not fetched again at every showing.
  for (const auto& c : {Caso{kSfondoScaricatoMassimo, true}, Caso{kSfondoScaricatoMassimo + 1, false}}) {
    SCOPED_TRACE(c.n);
    const Bytes foto = immagine(c.n);
    metti(in_vigore(caricata(foto)));
    scarica(condiviso());
    const auto st = condiviso();
    EXPECT_FALSE(st.da_scaricare);
    EXPECT_EQ(st.c_e_blob, c.tenuta);
    EXPECT_EQ(letto(bea_testo()), c.tenuta ? std::optional(foto) : std::nullopt);
    EXPECT_TRUE(stato_di(engine().allegati).sfondi_in_download.lock()->empty());
  }
}

TEST_F(SfondiDellaFacciata, AServiceThatMayAnswerLaterLeavesThePictureForTheNextShowing) {
  const Bytes foto = immagine(4000);
  metti(in_vigore(caricata(foto)));
  // A 503 may pass, so the reference stays in the state and no event is sent. The download mark is
  // removed all the same, because the next read could not start a new attempt with it in place.
  s.servizio.stato().controlli().imponi({"/v1/blobs/", 503, "", "", 11});
  scarica(condiviso());
  EXPECT_TRUE(condiviso().da_scaricare);
  EXPECT_EQ(eventi_sfondo(), 0U);
  EXPECT_TRUE(stato_di(engine().allegati).sfondi_in_download.lock()->empty());
  const long prima = test_shared_engine(*client).use_count();
  EXPECT_EQ(letto(bea_testo()), std::nullopt);
  attendi_fine(prima);
  EXPECT_EQ(letto(bea_testo()), foto);
}

TEST_F(SfondiDellaFacciata, ARefusalThatStaysSettlesWithoutAPicture) {
  metti(in_vigore(caricata(immagine(4000))));
  // Unlike a 503, a 404 is final: the reference is dropped and the state stays without a picture.
  s.servizio.stato().controlli().imponi({"/v1/blobs/", 404, "", "", 1});
  scarica(condiviso());
  const auto st = condiviso();
  EXPECT_FALSE(st.da_scaricare);
  EXPECT_FALSE(st.c_e_blob);
  EXPECT_EQ(letto(bea_testo()), std::nullopt);
  // The settled state is told, so that the interface stops waiting for a picture.
  EXPECT_EQ(eventi_sfondo(), 1U);
}

TEST_F(SfondiDellaFacciata, APictureThatArrivesAfterANewerWallpaperDoesNotReplaceIt) {
  const auto vecchio = in_vigore(caricata(immagine(4000)));
  auto nuovo = in_vigore();
  nuovo.versione = vecchio.versione + 1;
  metti(nuovo, "nuovo");
  // Runs the download for version 3 while the store holds version 4 with another uid. The late
  // result must leave the stored state and its bytes untouched.
  scarica(vecchio);
  EXPECT_EQ(condiviso(), nuovo);
  EXPECT_EQ(letto(bea_testo()), valore("nuovo"));
  // The newer one is what the interface is told to show.
  EXPECT_EQ(eventi_sfondo(), 1U);
}

TEST_F(SfondiDellaFacciata, AnAttachmentTooLargeToHoldIsRefusedBeforeAnyRequest) {
  auto ref = caricata(immagine(4000));
  // Only the declared size is changed, to one byte over the limit; the blob on the service is
  // still small.
  ref.size = kMaxAllegato + 1;
  auto contesto = attachment_context(engine());
  ASSERT_TRUE(contesto);
  const auto prima = s.servizio.stato().controlli().viste().size();
  auto preso = esecuzione::block_on(client->runtime(), fetch_attachment_whole((*contesto)->ctx, ref));
  ASSERT_FALSE(preso);
  EXPECT_EQ(error_text(preso.error()), "allegato di 2147483649 byte: oltre il limite di 2147483648");
  // The number of requests is the same as before the call, so the declared size alone was enough
  // to refuse.
  EXPECT_EQ(s.servizio.stato().controlli().viste().size(), prima);
}

}  // namespace
}  // namespace qv::client::test
