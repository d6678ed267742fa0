// A large attachment for a contact whose devices all take direct files stays on this device;
// it goes up to the test service only when it is asked for, or when a send needs it there.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "../facciata/servizio_di_prova.hpp"
#include "diretto/record_su_richiesta.hpp"
#include "in_servizio_di_prova.hpp"
#include "segnali_di_prova.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/facciata/salva_con_nome.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/allegati/file_diretti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Both switches are on by default, so a large file for bea can stay here. Passing false turns off
// only the upload on request and leaves direct files on.
ClientConfig su_richiesta(bool carica = true) {
  ClientConfig config = config_di_prova();
  config.file_diretti_accesi = true;
  config.carica_su_richiesta_acceso = carica;
  // Loopback is the only address offered, so the exchanges between the two engines stay on this
  // machine.
  config.file_diretti.indirizzi = std::vector<std::string>{"127.0.0.1"};
  // The answer comes from a task of the holder's own runtime.
  config.file_diretti.attesa_risposta = std::chrono::seconds(5);
  // Saves here follow each other on a clock that stands still: the holder takes each offer.
  config.file_diretti.intervallo_offerte = std::chrono::milliseconds(0);
  return config;
}

// An entry with an id and no revocation time, which counts as an active device.
protocol::DeviceEntry attivo(Uuid id) {
  protocol::DeviceEntry e;
  e.id = id;
  return e;
}

// Ada, this account's only device, sends bea, whose one device takes ada's files directly.
struct TenutoQui : ServizioTest {
  // The base and the default member values are ready before this body runs, so the client, bea's
  // contact and her device id can be used here. The body then sets up every condition for keeping
  // a file: a media folder, one active device of ours, and one device of bea's marked as taking
  // direct files.
  explicit TenutoQui(ClientConfig config = su_richiesta()) : ServizioTest(std::move(config)) {
    engine().media = media_store_new(cartella.path / "media");
    elenco(ada_indirizzo(), {attivo(Uuid::random())});
    elenco(bea.address, {attivo(di_bea)});
    EXPECT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, di_bea, 1));
  }

  protocol::IdentityAddress ada_indirizzo() { return load_own_identity(engine())->address; }
  // Replaces the whole stored list of that address. It goes straight into the store without being
  // signed, which is enough for code that reads it back from there.
  void elenco(const protocol::IdentityAddress& chi, std::vector<protocol::DeviceEntry> dispositivi) {
    protocol::SignedDeviceList l;
    l.address = chi;
    l.devices = std::move(dispositivi);
    ASSERT_TRUE(store::put_device_list(*engine().store.lock(), chi, as_bytes(protocol::json::to_json(l))));
  }
  // Reads, changes and writes bea's contact under one store lock. The callback runs inside that
  // lock, so it should touch only the contact it is given and not reach for the store.
  void ritocca(const std::function<void(protocol::Contact&)>& cambio) {
    auto store = engine().store.lock();
    auto c = **store::get_contact(*store, bea.address);
    cambio(c);
    ASSERT_TRUE(store::put_contact(*store, c, 1));
  }
  // The name comes from the size, so a second file of the same size overwrites the first with the
  // same bytes.
  std::filesystem::path file(std::uint64_t n) {
    const auto p = cartella.path / fmt::format("scelto-{}.bin", n);
    std::ofstream(p, std::ios::binary) << std::string(n, 'x');
    return p;
  }
  // Takes the real path of a chosen file for bea and waits for its end. Whether the file was
  // uploaded or kept is decided inside; a kept one comes back with `in_arrivo` set and leaves a
  // mark.
  std::expected<AllegatoCaricato, ClientError> carica(std::uint64_t n) {
    return esecuzione::block_on(client->runtime(),
                                upload_chosen_file(engine().self.lock(), FileScelto{file(n), "application/octet-stream", "bea"}));
  }
  // A mark that cannot be read looks the same as no mark.
  std::optional<DaCaricare> segno(const std::string& id) { return read_upload_mark(engine(), id).value_or(std::nullopt); }
  // Asks the service for the blob itself; `n` is the sealed length, not the length of the chosen
  // file. An error is how the tests see that the blob is not there.
  std::expected<Bytes, trasporto::ErroreApi> sul_servizio(const std::string& id, std::uint64_t n) {
    return esecuzione::block_on(client->runtime(), trasporto::download_blob(*engine().net, id, n));
  }
  // Bea's outgoing row that carries the attachment, sent at `at_ms`: a holder serves directly only
  // what it sent in the last three days.
  void mandato(const protocol::AttachmentRef& ref, const protocol::IdentityAddress& a, std::int64_t at_ms = 1) {
    store::NewMessage m;
    m.peer = a;
    m.outgoing = true;
    // The default of 1 does for tests of the upload. Those in which ada serves the file directly
    // pass the clock's present time.
    m.at_ms = at_ms;
    m.state = "inviato";
    m.uid = Uuid::random().text();
    m.attachment = ref;
    ASSERT_TRUE(store::store_message(*engine().store.lock(), m, {}, 1));
  }
  // Waits until the background upload has let the mark go and ended, or a minute passes.
  bool segno_tolto(const std::string& id) {
    const auto finito = [&] { return !segno(id) && engine().diretto.lock()->caricamenti_su_richiesta.empty(); };
    // 6000 rounds of 10 ms make the minute. This is real time, since the test's own clock does not
    // move by itself.
    for (int i = 0; i < 6000 && !finito(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return finito();
  }

  TemporaryFolder cartella;
  protocol::Contact bea = contatto("bea", 9);
  Uuid di_bea = Uuid::random();
  // One byte over the limit, the smallest size that may stay here: a file of exactly the limit
  // goes up at once.
  static constexpr std::uint64_t kGrande = kMinimoPerIlDiretto + 1;
};

TEST_F(TenutoQui, AnUploadStaysHereOnlyWhileEveryConditionHolds) {
  struct Caso {
    const char* nome;
    // Breaks or changes one condition before the question is asked.
    std::function<void()> prima;
    std::uint64_t size;
    bool resta;
    // Puts the condition back. The cases share one engine, so a change left behind would decide
    // the cases after it.
    std::function<void()> dopo;
  };
  const auto niente = [] {};
  // Ada's own list is put back with a new random device id, which is enough because these cases
  // vary only how many active devices she has. For bea the id matters, since the mark belongs to
  // that one device.
  const std::vector<Caso> casi{
      {"every condition holds", niente, kGrande, true, niente},
      {"exactly 1 MiB", niente, kMinimoPerIlDiretto, false, niente},
      {"a second active device of ours", [&] { elenco(ada_indirizzo(), {attivo(Uuid::random()), attivo(Uuid::random())}); },
       kGrande, false, [&] { elenco(ada_indirizzo(), {attivo(Uuid::random())}); }},
      {"a device of bea's that does not take our files", [&] { elenco(bea.address, {attivo(di_bea), attivo(Uuid::random())}); },
       kGrande, false, [&] { elenco(bea.address, {attivo(di_bea)}); }},
      {"bea's device unmarked", [&] { ASSERT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, di_bea, 0)); },
       kGrande, false, [&] { ASSERT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, di_bea, 1)); }},
      {"bea blocked", [&] { ritocca([](protocol::Contact& c) { c.blocked = true; }); }, kGrande, false,
       [&] { ritocca([](protocol::Contact& c) { c.blocked = false; }); }},
      {"bea's pause still running", [&] { ritocca([&](protocol::Contact& c) { c.sua_pausa_fino_ms = orologio->ms + 1; }); },
       kGrande, false, [&] { ritocca([](protocol::Contact& c) { c.sua_pausa_fino_ms.reset(); }); }},
      {"bea's pause over", [&] { ritocca([&](protocol::Contact& c) { c.pausa_fino_ms = orologio->ms.load(); }); }, kGrande,
       true, [&] { ritocca([](protocol::Contact& c) { c.pausa_fino_ms.reset(); }); }},
      {"everything through the service", [&] { ASSERT_TRUE(write_passa_dal_server(*client, true)); }, kGrande, false,
       [&] { ASSERT_TRUE(write_passa_dal_server(*client, false)); }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.prima();
    EXPECT_EQ(may_leave_upload_to_direct(engine(), "bea", c.size), c.resta);
    c.dopo();
  }
  // There is no contact of that name here, so nothing can show that its devices take direct files.
  EXPECT_FALSE(may_leave_upload_to_direct(engine(), "cleo", kGrande));
  const MediaStore media = engine().media;
  // A media store without a folder has nowhere to keep the sealed copy, so the file may not stay.
  // The old store is put back afterwards.
  engine().media = media_store_new(std::nullopt);
  EXPECT_FALSE(may_leave_upload_to_direct(engine(), "bea", kGrande));
  engine().media = media;
}

TEST(TenutoQuiSpento, EitherSwitchOffUploadsAsEver) {
  for (const bool carica : {false, true}) {
    ClientConfig config = su_richiesta(carica);
    // Exactly one switch is off in each round: with `carica` false it is the upload on request,
    // with `carica` true it is direct files.
    config.file_diretti_accesi = !carica;
    Client client = apri(config);
    EXPECT_FALSE(may_leave_upload_to_direct(test_engine(client), "bea", 10 * kMinimoPerIlDiretto));
  }
}

TEST_F(TenutoQui, TheKeptFileIsNotUploadedAndGoesUpWhenTheSendNeedsIt) {
  auto caricato = carica(kGrande + 1000);
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  const auto& ref = caricato->ref;
  EXPECT_TRUE(ref.in_arrivo);
  // The service has not been asked to open an upload, so the file was kept from the start and not
  // sent and withdrawn.
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 0U);
  // The mark and the service both work with the sealed copy, so its length is taken from the media
  // store and not from the chosen file.
  const std::uint64_t sigillato = media_file_len(engine().media, ref.id);
  // The mark holds whom the file was kept for, as address text, and how long the sealed copy must
  // be.
  EXPECT_EQ(segno(ref.id), (DaCaricare{protocol::address_to_text(bea.address), sigillato}));
  EXPECT_FALSE(sul_servizio(ref.id, sigillato));

  auto su = esecuzione::block_on(client->runtime(), upload_on_request(engine().self.lock(), ref.id));
  ASSERT_TRUE(su) << error_text(su.error());
  // A failed download becomes empty bytes here and so cannot equal the kept copy.
  EXPECT_EQ(sul_servizio(ref.id, sigillato).value_or(Bytes{}), read_media_at(engine().media, ref.id, 0, sigillato));
  EXPECT_FALSE(segno(ref.id));
  // Without a mark the awaited upload has nothing to do.
  EXPECT_TRUE(esecuzione::block_on(client->runtime(), upload_on_request(engine().self.lock(), ref.id)));
  // Still one after two calls: the second found no mark and succeeded without going to the
  // service.
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 1U);

  // A small file goes up at once.
  auto piccolo = carica(kMinimoPerIlDiretto);
  ASSERT_TRUE(piccolo);
  EXPECT_FALSE(piccolo->ref.in_arrivo);
  EXPECT_FALSE(segno(piccolo->ref.id));
}

TEST_F(TenutoQui, AKeptCopyThatIsNotWholeNeverReachesTheService) {
  auto caricato = carica(kGrande);
  ASSERT_TRUE(caricato);
  const auto& id = caricato->ref.id;
  const auto n = media_file_len(engine().media, id);
  // One byte short of the length written in the mark.
  auto corto = *read_media_at(engine().media, id, 0, n - 1);
  // The old file goes first so that the new one really has n - 1 bytes.
  remove_media_file(engine().media, id);
  ASSERT_TRUE(write_media_at(engine().media, id, 0, corto));
  auto su = esecuzione::block_on(client->runtime(), upload_on_request(engine().self.lock(), id));
  ASSERT_FALSE(su);
  EXPECT_EQ(error_text(su.error()), "errore di backup: il cifrato dell'allegato non e piu sul telefono: non si puo caricare");
  // The length is compared before an upload is opened, so the service hears nothing of the damaged
  // copy.
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 0U);
  // A failed upload keeps its mark, so the attachment is still known to be missing from the
  // service.
  EXPECT_TRUE(segno(id));
}

TEST_F(TenutoQui, TheUploadGoesOnFromWhatTheServiceAlreadyHolds) {
  const std::string id = to_hex(system_random().array<16>());
  // Three pieces of 1,048,592 bytes, the longest that goes up in one request. The copy and its
  // mark are written by hand so that the offsets below can be exact.
  Bytes copia(3'145'776);
  // The pattern repeats every 256 bytes. 2,000,000 leaves a remainder of 128, so bytes taken from
  // the start of the copy instead of that offset would not match.
  for (std::size_t i = 0; i < copia.size(); ++i) copia[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(write_media_at(engine().media, id, 0, copia));
  record_da_caricare(engine(), id, "bea", copia.size());
  const auto nostra = *load_own_identity(engine());
  // Opened with our own identity, as the upload on request will do, so that it meets an upload of
  // the same blob already begun.
  auto aperto = esecuzione::block_on(client->runtime(), trasporto::open_blob_upload(*engine().net, id, nostra.address, copia.size(),
                                                                                 std::nullopt, nostra.keys.signing_seed));
  ASSERT_TRUE(aperto);
  ASSERT_TRUE(esecuzione::block_on(client->runtime(), trasporto::upload_blob_piece(*engine().net, id, aperto->gettone, 0,
                                                                                Bytes(copia.begin(), copia.begin() + 2'000'000))));
  auto su = esecuzione::block_on(client->runtime(), upload_on_request(engine().self.lock(), id));
  ASSERT_TRUE(su) << error_text(su.error());
  // One piece of the longest size from 2,000,000, then the rest.
  EXPECT_EQ(viste(fmt::format("PUT /v1/blobs/{}/pezzo?offset=2000000", id)), 1U);
  // 2,000,000 + 1,048,592 = 3,048,592, which leaves 97,184 bytes for the last piece. The first
  // 2,000,000 are not sent again.
  EXPECT_EQ(viste(fmt::format("PUT /v1/blobs/{}/pezzo?offset=3048592", id)), 1U);
  EXPECT_EQ(sul_servizio(id, copia.size()).value_or(Bytes{}), copia);
}

TEST_F(TenutoQui, AnUploadRequestIsServedOnlyForTheContactItWasKeptFor) {
  auto caricato = carica(kGrande);
  ASSERT_TRUE(caricato);
  const auto& ref = caricato->ref;
  mandato(ref, bea.address);
  const protocol::Contact cleo = contatto("cleo", 31);
  // The same request is used for every sender, so only the address it comes from decides whether
  // it is served.
  const protocol::FileDiretto richiesta{random_hex_id(), protocol::FileDiretto::Passo::Carica, ref.id, {}, {}};
  // Cleo knows the right attachment id, but the mark names bea, so nothing is uploaded and the
  // mark stays.
  on_file_diretto_signal(engine(), cleo.address, Uuid::random(), richiesta);
  EXPECT_TRUE(segno(ref.id));
  // Two requests close together: one upload.
  on_file_diretto_signal(engine(), bea.address, di_bea, richiesta);
  on_file_diretto_signal(engine(), bea.address, di_bea, richiesta);
  ASSERT_TRUE(segno_tolto(ref.id));
  // The second request found the upload running or the mark already gone, and opened nothing.
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 1U);
  EXPECT_TRUE(sul_servizio(ref.id, media_file_len(engine().media, ref.id)));
}

TEST_F(TenutoQui, ARequestForAnExpiredOrUnsentAttachmentOnlyDropsTheMark) {
  auto scaduto = carica(kGrande);
  ASSERT_TRUE(scaduto);
  // A copy, so that the expiry below reaches only the stored message and not what the upload
  // returned.
  auto ref = scaduto->ref;
  // An expiry equal to the present millisecond already counts as past.
  ref.scade_alle_ms = orologio->ms.load();
  mandato(ref, bea.address);
  // Neither sent nor among the uploads of this run.
  const std::string mai_mandato = to_hex(system_random().array<16>());
  // Only the mark exists: no sealed copy and no message row stand behind this id.
  record_da_caricare(engine(), mai_mandato, "bea", 10);
  for (const auto& id : {ref.id, mai_mandato}) {
    on_file_diretto_signal(engine(), bea.address, di_bea,
                           {random_hex_id(), protocol::FileDiretto::Passo::Carica, id, {}, {}});
    // The mark goes although nothing is uploaded, so a later request does not find it again.
    EXPECT_TRUE(segno_tolto(id));
  }
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 0U);
}

TEST_F(TenutoQui, TakingTheMarkTellsWhetherItWasThereAndNoUploadRan) {
  const std::string a1 = to_hex(system_random().array<16>());
  const std::string a2 = to_hex(system_random().array<16>());
  const std::string a3 = to_hex(system_random().array<16>());
  record_da_caricare(engine(), a1, "bea", 10);
  record_da_caricare(engine(), a2, "bea", 10);
  record_da_caricare(engine(), a3, "cleo", 10);
  // Put in by hand to stand for an upload in progress, without starting one.
  engine().diretto.lock()->caricamenti_su_richiesta.insert(a2);
  // Taking removes the mark, so the first call says it was there and the second that it was not.
  EXPECT_TRUE(take_upload_request_mark(engine(), a1));
  EXPECT_FALSE(take_upload_request_mark(engine(), a1));
  // The running upload makes the answer false, yet the mark is removed all the same, as the next
  // check shows.
  EXPECT_FALSE(take_upload_request_mark(engine(), a2));
  EXPECT_FALSE(segno(a2));
  // No contact of that name: no mark.
  EXPECT_FALSE(take_upload_request_mark(engine(), a3));
  // No real upload stands behind the entry for a2, so nothing else would take it out.
  engine().diretto.lock()->caricamenti_su_richiesta.clear();
}

TEST_F(TenutoQui, AfterASendOnlyARecipientWhoseDevicesAllTakeDirectFilesWaitsForIt) {
  struct Caso {
    const char* nome;
    std::vector<protocol::DeviceEntry> dispositivi;
    // Whether the attachment must be on the service after the send.
    bool caricato;
  };
  const std::vector<Caso> casi{
      {"every active device marked", {attivo(di_bea)}, false},
      {"one active device not marked", {attivo(Uuid::random())}, true},
      {"no active device", {}, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto caricato = carica(kGrande);
    ASSERT_TRUE(caricato);
    mandato(caricato->ref, bea.address);
    // Changed only after the file was kept: with one of these other lists in place beforehand, the
    // file would have gone up at once and there would be no mark to test.
    elenco(bea.address, c.dispositivi);
    // The step that follows a send. It leaves the file here when all of bea's active devices can
    // fetch it, and starts the upload otherwise. An empty list counts as otherwise.
    direct_file_offer_peers(engine(), "bea", caricato->ref.id);
    if (c.caricato) {
      // The upload runs in the background, so the service is asked only once it has ended.
      ASSERT_TRUE(segno_tolto(caricato->ref.id));
    }
    EXPECT_EQ(static_cast<bool>(sul_servizio(caricato->ref.id, media_file_len(engine().media, caricato->ref.id))), c.caricato);
    // The next round can keep a file again only if bea's one marked device is back.
    elenco(bea.address, {attivo(di_bea)});
  }
}

TEST_F(TenutoQui, AHalfDoneDownloadIsRememberedFromItsFirstStopUntilWholeOrStale) {
  // Reads the record straight from the store, so the test sees what was written and not what the
  // sweep makes of it. A failed read counts as no record.
  const auto ricordo = [&](const std::string& id) -> std::optional<PezziAMeta> {
    auto v = store::meta_get(*engine().store.lock(), std::string(kChiavePezziAMeta) + id);
    if (!v || !*v) return std::nullopt;
    return read_direct_record<PezziAMeta>(ByteView((*v)->data(), (*v)->size()));
  };
  const std::string m1 = to_hex(system_random().array<16>());
  const std::uint64_t primo = orologio->ms;
  note_half_done(engine(), m1, 100, false);
  orologio->ms += 5;
  note_half_done(engine(), m1, 100, false);
  // The second stop, 5 ms later, does not move the date: the age counts from the first one, so
  // repeated attempts cannot keep an old fragment alive.
  EXPECT_EQ(ricordo(m1), (PezziAMeta{primo, 100}));
  // Whole now, so the record is dropped.
  note_half_done(engine(), m1, 100, true);
  EXPECT_FALSE(ricordo(m1));

  struct Caso {
    std::string id;
    // How long before the sweep the download first stopped.
    std::uint64_t eta;
    // Bytes on disk, out of the 100 the whole file has.
    std::uint64_t lunghezza;
    bool ricordato;
    bool file_resta;
  };
  // One millisecond past the limit with 40 of 100 bytes, record and file both go. Exactly at the
  // limit both stay. Past the limit with all 100 bytes, only the record goes, since the file is
  // complete.
  const std::vector<Caso> casi{
      {"a0" + std::string(30, '1'), kPezziAMetaScaduti + 1, 40, false, false},
      {"a0" + std::string(30, '2'), kPezziAMetaScaduti, 40, true, true},
      {"a0" + std::string(30, '3'), kPezziAMetaScaduti + 1, 100, false, true},
  };
  const std::uint64_t ora = orologio->ms;
  for (const auto& c : casi) {
    // The clock is set back so that the record gets a date `eta` before the sweep, then returned
    // to the present.
    orologio->ms = ora - c.eta;
    note_half_done(engine(), c.id, 100, false);
    ASSERT_TRUE(write_media_at(engine().media, c.id, 0, Bytes(c.lunghezza, 1)));
  }
  orologio->ms = ora;
  sweep_half_done(engine(), ora);
  for (const auto& c : casi) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ricordo(c.id).has_value(), c.ricordato);
    EXPECT_EQ(media_file_exists(engine().media, c.id), c.file_resta);
  }
}

// Replaces only the clock, so that two engines can share one and agree on ages and expiries.
ClientServices sull_orologio(std::shared_ptr<esecuzione::Orologio> orologio) {
  ClientServices servizi;
  servizi.orologio = std::move(orologio);
  return servizi;
}

// Bea's device is an engine of its own, which saves what ada kept for it, from ada or from the
// service, on the test's clock; their signals pass between them without the service.
struct DaUnAltroMotore : TenutoQui {
  // The second engine and its contact are members with default values, so they exist by now. What
  // remains is to give the engine a way to the same service, a media folder apart from ada's, an
  // identity, and a port that leads to the other side.
  DaUnAltroMotore() {
    test_engine(salvatore).net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
    test_engine(salvatore).media = media_store_new(cartella.path / "di-bea");
    {
      // A save from the service needs the device's own identity.
      Key32 chiave{};
      chiave.fill(5);
      // The lock lives in this block because the same store is locked again below, for the mark.
      auto store = test_engine(salvatore).store.lock();
      EXPECT_TRUE(store::identity_save(*store, bea.address, "bea", SecretKey32(chiave), SecretKey32(chiave)));
      EXPECT_TRUE(store::device_id_put(*store, di_bea));
    }
    // Each port hands its signals to the other engine, under the address and device by which that
    // engine knows the sender.
    engine().porta_di_invio = std::make_shared<Inoltra>(test_engine(salvatore), ada_per_bea.address, di_ada);
    test_engine(salvatore).porta_di_invio = std::make_shared<Inoltra>(engine(), bea.address, di_bea);
    // The marks are needed on both sides: ada keeps the file because bea's device takes it, and
    // bea's device fetches directly because ada's is marked.
    EXPECT_TRUE(mark_direct_file_device(*test_engine(salvatore).store.lock(), ada_per_bea.address, di_ada, 1));
  }
  // Writes the incoming row on bea's side and returns its id, by which the fetch and the save find
  // the attachment. A failed write gives 0 and a failed expectation.
  std::int64_t ricevuto(const protocol::AttachmentRef& ref) {
    store::NewMessage m;
    m.peer = ada_per_bea.address;
    m.at_ms = 1;
    m.state = "ricevuto";
    m.uid = Uuid::random().text();
    m.attachment = ref;
    auto riga = store::store_message(*test_engine(salvatore).store.lock(), m, {}, 1);
    EXPECT_TRUE(riga);
    return riga.value_or(0);
  }

  Client salvatore = apri(su_richiesta(), sull_orologio(orologio));
  // Declared after `salvatore` because members are built in this order and the contact is saved
  // into that engine's store.
  protocol::Contact ada_per_bea = contatto_salvato(test_engine(salvatore), "ada", 21, 1);
  Uuid di_ada = Uuid::random();
};

TEST_F(DaUnAltroMotore, AKeptAttachmentComesWholeFromTheSenderAndNeverReachesTheService) {
  auto caricato = carica(3 * kMinimoPerIlDiretto + 5);
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  const auto& ref = caricato->ref;
  ASSERT_TRUE(ref.in_arrivo);
  mandato(ref, bea.address, static_cast<std::int64_t>(orologio->ms.load()));
  const auto riga = ricevuto(ref);
  // 3 x 1,048,576 + 5 bytes make four pieces, the last holding only five bytes; all four came over
  // the direct channel.
  EXPECT_EQ(request_direct_file(salvatore, riga), (DirectFetchReport{4, 0, 4, 0, esito_diretto::kFinito}));
  const auto n = media_file_len(engine().media, ref.id);
  // One byte more than ada's length is asked for, so that a longer copy on bea's side is not cut
  // to match.
  EXPECT_EQ(read_media_at(test_engine(salvatore).media, ref.id, 0, n + 1), read_media_at(engine().media, ref.id, 0, n + 1));
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 0U);
  // Whole at the first fetch: nothing half done is remembered.
  EXPECT_TRUE(store::file_diretti_list(*test_engine(salvatore).store.lock(), store::FileDirettiGenere::AMeta)->empty());
}

// Ada's answers on their way to bea, their host candidate named only as kinds the saver never
// tries: relayed, and over TCP.
class SoloCandidatiRifiutati final : public PortaDiInvio {
 public:
  explicit SoloCandidatiRifiutati(std::shared_ptr<PortaDiInvio> poi) : poi_(std::move(poi)) {}
  // Only answers are changed. Offers, upload requests and other bodies go on as they came.
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest request) override {
    auto* segnale = std::get_if<protocol::FileDiretto>(&request.body.value);
    if (segnale && segnale->passo == protocol::FileDiretto::Passo::Risposta) segnale->sdp = riscritta(segnale->sdp);
    co_return co_await poi_->send(engine, std::move(request));
  }

 private:
  static std::string sostituita(std::string riga, std::string_view da, std::string_view con) {
    const auto dove = riga.find(da);
    // If the candidate line ever lacks the expected words, the test fails here, instead of letting
    // a usable candidate through unchanged.
    EXPECT_NE(dove, std::string::npos) << riga;
    if (dove != std::string::npos) riga.replace(dove, da.size(), con);
    return riga;
  }
  // Copies the text line by line with its line ends. Each candidate line becomes two: the same
  // candidate as a relayed one, and again as a host one over TCP. The usable original is left out.
  static std::string riscritta(const std::string& sdp) {
    std::string out;
    for (std::size_t inizio = 0; inizio < sdp.size();) {
      const auto a_capo = sdp.find('\n', inizio);
      // A last line without a line end runs to the end of the text.
      const auto fine = a_capo == std::string::npos ? sdp.size() : a_capo + 1;
      const std::string riga = sdp.substr(inizio, fine - inizio);
      // Moved on before the line is looked at, since the `continue` below would otherwise come
      // back to the same line forever.
      inizio = fine;
      if (!riga.starts_with("a=candidate:")) {
        out += riga;
        continue;
      }
      out += sostituita(riga, " typ host", " typ relay");
      out += sostituita(riga, " udp ", " tcp ");
    }
    return out;
  }

  std::shared_ptr<PortaDiInvio> poi_;
};

// Bea's requests that ada upload, counted and held until the test lets them go, so that ada's
// upload cannot race the saves that must still miss the blob.
class RichiesteTrattenute final : public PortaDiInvio {
 public:
  explicit RichiesteTrattenute(std::shared_ptr<PortaDiInvio> poi) : poi_(std::move(poi)) {}
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest request) override {
    const auto* segnale = std::get_if<protocol::FileDiretto>(&request.body.value);
    if (segnale && segnale->passo == protocol::FileDiretto::Passo::Carica) {
      // Held only within this block and let go before the `co_await` below: a coroutine may resume
      // on another thread, and a mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(mutex_);
      ++richieste_;
      arrivata_.notify_all();
      if (trattieni_) {
        trattenute_.push_back(std::move(request));
        // Answers as a successful send would, so the asking side takes the request for sent and
        // goes on.
        co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
      }
    }
    co_return co_await poi_->send(engine, std::move(request));
  }

  // How many came, once `n` have or a minute has passed.
  std::size_t almeno(std::size_t n) {
    std::unique_lock lock(mutex_);
    arrivata_.wait_for(lock, std::chrono::seconds(60), [&] { return richieste_ >= n; });
    return richieste_;
  }
  std::size_t contate() {
    std::lock_guard lock(mutex_);
    return richieste_;
  }
  // Hands on what was held; what comes later goes straight on.
  void lascia(Client& client) {
    std::vector<SendRequest> via;
    {
      std::lock_guard lock(mutex_);
      // Set under the same lock that empties the list, so a request arriving meanwhile is either
      // in the list taken here or goes straight on; none is left behind.
      trattieni_ = false;
      via.swap(trattenute_);
    }
    // Sent after the lock is released, so the wait for each send does not block `send` or the
    // counters.
    for (auto& r : via) (void)esecuzione::block_on(client.runtime(), poi_->send(test_engine(client), std::move(r)));
  }

 private:
  std::shared_ptr<PortaDiInvio> poi_;
  std::mutex mutex_;
  std::condition_variable arrivata_;
  std::size_t richieste_ = 0;
  bool trattieni_ = true;
  std::vector<SendRequest> trattenute_;
};

TEST_F(DaUnAltroMotore, WithOnlyRefusedCandidatesTheSaveFallsBackToTheServiceWhereTheHolderUploadsOnRequest) {
  // Wraps the port the fixture set, so ada's signals still reach bea's engine, with only the
  // answers changed.
  engine().porta_di_invio = std::make_shared<SoloCandidatiRifiutati>(engine().porta_di_invio);
  // Kept under its own type as well, so the test can count and release requests after the engine
  // has taken the port.
  auto richieste = std::make_shared<RichiesteTrattenute>(test_engine(salvatore).porta_di_invio);
  test_engine(salvatore).porta_di_invio = richieste;
  const std::uint64_t n = 3 * kMinimoPerIlDiretto + 5;
  auto caricato = carica(n);
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  const auto& ref = caricato->ref;
  ASSERT_TRUE(ref.in_arrivo);
  mandato(ref, bea.address, static_cast<std::int64_t>(orologio->ms.load()));
  const auto riga = ricevuto(ref);
  const auto scelto = cartella.path / "salvato.bin";
  // Both saves meet the blob missing; the clock stands still, so the second is within 30 s.
  for (int volta = 0; volta < 2; ++volta) {
    SCOPED_TRACE(volta);
    auto salvato = save_attachment_to_path(salvatore, riga, scelto);
    ASSERT_FALSE(salvato);
    // The failure the user sees is the missing blob, not the direct channel that did not open.
    EXPECT_NE(error_text(salvato.error()).find("non e' ancora sul server"), std::string::npos)
        << error_text(salvato.error());
    // What the window tells of the fetch: ada answered, and no channel opened.
    EXPECT_EQ(direct_fetch_of_row(salvatore, riga), (ScaricamentoDiretto{ref.id, 4, 0, esito_diretto::kNonAperto}));
    // A failed save leaves nothing at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(scelto));
    // Ada's exchange, whose channel never opened, ends at its silence: bea's next offer finds her
    // place free.
    join_serving_threads(engine());
  }
  // Two saves but one request: the second save came too soon after the first to ask again.
  EXPECT_EQ(richieste->almeno(1), 1U);
  // The request is still held, so ada has not begun to upload; this is why both saves surely
  // missed the blob.
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 0U);

  richieste->lascia(salvatore);
  // Only after ada's upload has ended can the next save be sure to find the blob.
  ASSERT_TRUE(segno_tolto(ref.id));
  EXPECT_EQ(viste("POST /v1/blobs/apertura"), 1U);
  auto salvato = save_attachment_to_path(salvatore, riga, scelto);
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  // The direct way was tried again and gave none of the four pieces, so the whole file came from
  // the service.
  EXPECT_EQ(salvato->diretto, (DirectFetchReport{4, 0, 0, 0, esito_diretto::kNonAperto}));
  std::ifstream letto(scelto, std::ios::binary);
  // Compared with the plain text of the chosen file, so opening the seal is tested along with the
  // download.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(letto), {}), std::string(n, 'x'));
  // The request held back was the only one.
  EXPECT_EQ(richieste->contate(), 1U);
}

}  // namespace
}  // namespace qv::client::test
