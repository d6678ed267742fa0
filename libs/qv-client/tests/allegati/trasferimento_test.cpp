/*
 * Drives attachment uploads and downloads against a running test service, then checks what
 * travelled, what the service holds and what is left on this side. A test scripts the service
 * where it needs trouble (cuts, refusals, a spy on the requests) and runs the work on a virtual
 * clock, so the waits between attempts pass in virtual time. Afterwards it reads the service's
 * request log, the upload registry, the store's record and the media folder, which holds sealed
 * bytes. Parked uploads take two steps: upload_attachment while offline, then
 * upload_waiting_attachment, which has only the sealed copy to work from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "allegati/caricamento.hpp"
#include "allegati/stato_dell_area.hpp"
#include "qv/client/allegati.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "servizio_allegati.hpp"

namespace qv::client {
namespace {

// Length of one sealed chunk, the plaintext chunk plus its 16-byte tag. Piece n starts at n *
// kPasso, so cuts and offsets are counted in sealed bytes while the contents are sized in
// plaintext ones.
constexpr std::uint64_t kPasso = protocol::kStreamChunkSize + 16;

// The same bytes for the same n, so a test can compare without keeping a copy. i * 31 alone would
// repeat every 256 bytes; the i / 977 term shifts the pattern (byte 0 is 0, byte 1024 is 1), so
// that a piece put in the wrong place can show up.
Bytes contenuto(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
  return b;
}

// Tests that upload from a file pass empty bytes and replace the source afterwards. may_park lets
// the upload end as a waiting attachment when the client is offline.
UploadRequest richiesta_di(Bytes dati, bool may_park = false) {
  UploadRequest r;
  r.source = memory_source(std::move(dati));
  r.destinazione = {TipoDestinazione::peer, "ada"};
  r.filename = "foto.jpg";
  r.mime = "image/jpeg";
  r.may_park = may_park;
  return r;
}

// Matches by prefix, so "POST /v1/blobs" also counts the "POST /v1/blobs/apertura" requests; a
// test that wants the first alone has to know that there were none of the second.
std::size_t quante(const std::vector<std::string>& viste, std::string_view inizio) {
  return static_cast<std::size_t>(std::ranges::count_if(viste, [&](const std::string& v) { return v.starts_with(inizio); }));
}

struct Trasferimenti : test::AllegatiSulServizio, ::testing::Test {
  // Gives back whatever arrived even when the download fails, so the caller's comparison fails
  // too. Chunks that are good in the media folder are not asked of the service: to test the
  // network the local copy has to be removed or damaged first.
  Bytes scarica(const protocol::AttachmentRef& ref) {
    Bytes tutto;
    auto opener = attachment_piece_reader(ref);
    EXPECT_TRUE(opener);
    auto esito = corri(download_attachment(ctx, ref, std::move(*opener), [&](ByteView b) -> std::expected<void, std::string> {
      tutto.insert(tutto.end(), b.begin(), b.end());
      return {};
    }));
    EXPECT_TRUE(esito) << (esito ? "" : error_text(esito.error()));
    return tutto;
  }
  // Empty when the service holds no such blob, which can't equal the sealed bytes it is compared
  // with.
  Bytes al_servizio(const std::string& id) { return servizio.stato().blob_tenuto(id).value_or(Bytes{}); }
};

TEST_F(Trasferimenti, AnUploadCutAtSeveralPointsResumesFromWhatTheServiceHolds) {
  const Bytes dati = contenuto(3 * protocol::kStreamChunkSize + 5000);
  // After the first piece; inside the second; inside the last.
  servizio.stato().controlli().taglia_caricamenti({kPasso, kPasso + 777, 3 * kPasso + 100});
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  const auto& ref = caricato->ref;
  EXPECT_EQ(ref.pezzo, protocol::kStreamChunkSize);
  const auto viste = servizio.stato().controlli().viste();
  // One opening for the first attempt and one after each of the three cuts: every retry asks the
  // service again how much it holds.
  EXPECT_EQ(quante(viste, "POST /v1/blobs/apertura"), 4u);
  // Whole pieces only: the one cut inside travels again from its start.
  EXPECT_EQ(quante(viste, "PUT /v1/blobs/" + ref.id + "/pezzo?offset=" + std::to_string(kPasso)), 2u);
  EXPECT_EQ(quante(viste, "PUT /v1/blobs/" + ref.id + "/pezzo?offset=0"), 1u);
  // The sealed size comes from the padded length, so it can't be worked out as the plaintext plus
  // its tags.
  const auto sigillato = *protocol::stream_sealed_size(dati.size(), protocol::kStreamChunkSize);
  EXPECT_EQ(al_servizio(ref.id), *read_media_at(media, ref.id, 0, sigillato));
  EXPECT_TRUE(local_copy_complete(media, ref));
  // Once the blob is whole at the service neither the stored record nor the registry may keep it,
  // or it would look like an upload still to be resumed.
  EXPECT_FALSE(*store::caricamento_get(*store.lock(), ref.id));
  EXPECT_TRUE(list_uploads_in_progress(stato_di(allegati).caricamenti).empty());

  // Without this the download would be served from the sealed copy that the upload left, and would
  // prove nothing about the service's bytes.
  remove_media_file(media, ref.id);
  EXPECT_EQ(scarica(ref), dati);
  EXPECT_TRUE(local_copy_complete(media, ref));
}

// A chunk's nonce is tied to its place, so sealing changed text at the same offset would use one
// key and nonce for two texts, which breaks the cipher's secrecy. The upload has to stop with an
// error instead of resending the changed chunk.
TEST_F(Trasferimenti, AFileChangedBetweenAttemptsNeverSendsTwoTextsUnderOneNonce) {
  const std::filesystem::path file = cartella.path / "video.bin";
  const auto scrivi = [&](const Bytes& dati) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(dati.size()));
  };
  Bytes dati = contenuto(3 * protocol::kStreamChunkSize);
  scrivi(dati);
  // The second piece is cut; before the retry the file changes from its second chunk on.
  servizio.stato().controlli().taglia_caricamenti({kPasso + 777});
  std::mutex m;
  // The distinct bodies seen for each offset. An identical resend adds nothing to the set, so a
  // size of 1 allows retries and a size of 2 means that two different ciphertexts went out.
  std::map<std::string, std::set<std::string>> pezzi;
  bool cambiato = false;
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (!gestita || r.metodo != "PUT" || !r.percorso.ends_with("/pezzo")) return;
    std::lock_guard lock(m);
    pezzi[r.query].insert(r.corpo);
    // The file changes once, at the first request for the second piece: by then that piece is
    // already sealed from the old text, and the retry after the cut reads the new one.
    if (r.query != "offset=" + std::to_string(kPasso) || cambiato) return;
    cambiato = true;
    std::ranges::fill(std::span(dati).subspan(protocol::kStreamChunkSize), std::uint8_t{7});
    scrivi(dati);
  });
  UploadRequest richiesta = richiesta_di({});
  richiesta.source = file;
  auto caricato = corri(upload_attachment(ctx, std::move(richiesta)));
  ASSERT_FALSE(caricato);
  EXPECT_EQ(caricato.error().codice(), Codice::allegato_cambiato_mentre_partiva);
  std::lock_guard lock(m);
  // Shows that the second piece did go out, otherwise the loop below could pass without having
  // looked at it.
  ASSERT_TRUE(pezzi.contains("offset=" + std::to_string(kPasso)));
  for (const auto& [offset, corpi] : pezzi) EXPECT_EQ(corpi.size(), 1u) << offset << " went out twice, differently";
}

TEST_F(Trasferimenti, ProgressResetsTheAttemptCount) {
  // Twelve failures in all, each after one more piece: never eleven in a row without progress.
  const Bytes dati = contenuto(12 * protocol::kStreamChunkSize);
  std::vector<std::uint64_t> tagli;
  // The cuts fall at 10, kPasso + 10, 2 * kPasso + 10 and so on. The first attempt leaves no whole
  // piece, each later one leaves one more than before. A count that did not start again would give
  // up at the eleventh failure, before the twelfth cut is reached.
  for (std::uint64_t i = 0; i < 12; ++i) tagli.push_back(i * kPasso + 10);
  servizio.stato().controlli().taglia_caricamenti(tagli);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  EXPECT_EQ(scarica(caricato->ref), dati);
}

TEST_F(Trasferimenti, ElevenFailuresWithoutProgressGiveUp) {
  // The refusal is good for 100 requests, far more than the eleven attempts, so the upload ends by
  // its own limit and not because the service recovers.
  servizio.stato().controlli().imponi({"/v1/blobs", 503, "", "occupato", 100});
  const auto prima = orologio.adesso();
  auto caricato = corri(upload_attachment(ctx, richiesta_di(contenuto(1000))));
  ASSERT_FALSE(caricato);
  EXPECT_EQ(error_code(caricato.error()), "server");
  EXPECT_EQ(quante(servizio.stato().controlli().viste(), "POST /v1/blobs/apertura"), 11u);
  // 1 + 2 + 4 + 8 + 15 + 30 x 5 seconds between the eleven attempts.
  EXPECT_EQ(orologio.adesso() - prima, std::chrono::seconds(180));
  EXPECT_TRUE(list_uploads_in_progress(stato_di(allegati).caricamenti).empty());
  // Giving up also removes the sealed copy: any file still in the media folder is reported by
  // name.
  for (const auto& f : std::filesystem::directory_iterator(*media.cartella)) ADD_FAILURE() << f.path();
}

TEST_F(Trasferimenti, CancellingDuringTheWaitEndsTheUploadAndReleasesTheReservation) {
  const Bytes dati = contenuto(2 * protocol::kStreamChunkSize);
  servizio.stato().controlli().taglia_caricamenti({kPasso + 5});
  std::optional<std::expected<AllegatoCaricato, ClientError>> esito;
  // The coroutine writes to esito and reads dati by reference, so the test has to keep running io
  // until esito is set before either goes out of scope.
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    esito = co_await upload_attachment(ctx, richiesta_di(dati));
  }, boost::asio::detached);
  const auto in_attesa = [&] {
    const auto lista = list_uploads_in_progress(stato_di(allegati).caricamenti);
    return !lista.empty() && lista[0].fase == Fase::riprova;
  };
  while (!in_attesa()) io.run_one();
  const auto lista = list_uploads_in_progress(stato_di(allegati).caricamenti);
  EXPECT_EQ(lista[0].tentativo, 1u);
  // The first piece's ciphertext, shown on the plaintext's scale.
  EXPECT_EQ(lista[0].byte_mandati, protocol::kStreamChunkSize);
  EXPECT_TRUE(std::holds_alternative<AnnullatoSenzaId>(cancel_upload(stato_di(allegati).caricamenti, lista[0].chiave)));
  // The upload's coroutine runs only while this thread turns io, so the cancellation takes effect
  // here and not inside cancel_upload.
  esecuzione::corri_finche(io, orologio, [&] { return esito.has_value(); }, std::chrono::milliseconds(20));
  ASSERT_FALSE(*esito);
  EXPECT_EQ(error_code(esito->error()), "annullato");
  // The opening had reserved the blob and its first piece was already stored; the service must
  // hold neither after the cancellation.
  EXPECT_EQ(servizio.stato().blob_tenuti(), 0u);
  for (const auto& f : std::filesystem::directory_iterator(*media.cartella)) ADD_FAILURE() << f.path();
}

TEST_F(Trasferimenti, OfflineTheAttachmentWaitsAndGoesUpAtTheNextSession) {
  offline = true;
  const Bytes dati = contenuto(protocol::kStreamChunkSize + 3);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati, true)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  EXPECT_TRUE(caricato->in_attesa);
  // Offline, the attachment is sealed into the media folder and recorded without a single request.
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
  const auto& ref = caricato->ref;
  EXPECT_TRUE(has_waiting_attachment(ctx, ref.id));
  EXPECT_TRUE(local_copy_complete(media, ref));

  // The next session: the first try is cut half way and parks again; the one after resumes.
  offline = false;
  servizio.stato().controlli().taglia_caricamenti({kPasso + 9});
  // Names the attachment but carries no plaintext source: what goes up is the copy sealed while
  // offline.
  const LavoroInAttesa lavoro{ref.id, ref.filename, ref.mime, {TipoDestinazione::peer, "ada"}, ref.size};
  auto primo = corri(upload_waiting_attachment(ctx, lavoro));
  // Unlike upload_attachment, one cut is enough to end this call with an error. The record stays,
  // and that is what lets the next call resume.
  ASSERT_FALSE(primo);
  EXPECT_EQ(error_code(primo.error()), "server");
  EXPECT_TRUE(has_waiting_attachment(ctx, ref.id));
  auto secondo = corri(upload_waiting_attachment(ctx, lavoro));
  ASSERT_TRUE(secondo) << error_text(secondo.error());
  EXPECT_FALSE(has_waiting_attachment(ctx, ref.id));
  // The cut at kPasso + 9 came after the whole first piece, so the second call starts from the
  // second one.
  EXPECT_EQ(quante(servizio.stato().controlli().viste(), "PUT /v1/blobs/" + ref.id + "/pezzo?offset=0"), 1u);
  EXPECT_EQ(scarica(ref), dati);
}

TEST_F(Trasferimenti, TwoTasksOnOneWaitingAttachmentUploadItOnce) {
  offline = true;
  const Bytes dati = contenuto(2 * protocol::kStreamChunkSize);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati, true)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  offline = false;
  const auto& ref = caricato->ref;
  const LavoroInAttesa lavoro{ref.id, ref.filename, ref.mime, {TipoDestinazione::peer, "ada"}, ref.size};
  std::vector<bool> riusciti;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(io, upload_waiting_attachment(ctx, lavoro),
                          [&](std::exception_ptr, std::expected<void, ClientError> r) { riusciti.push_back(r.has_value()); });
  }
  esecuzione::corri_finche(io, orologio, [&] { return riusciti.size() == 2; }, std::chrono::milliseconds(20));
  // The task that comes second waits for its turn, finds the work done and reports success, not an
  // error.
  EXPECT_EQ(riusciti, (std::vector<bool>{true, true}));
  const auto viste = servizio.stato().controlli().viste();
  EXPECT_EQ(quante(viste, "POST /v1/blobs/apertura"), 1u);
  EXPECT_EQ(quante(viste, "PUT /v1/blobs/" + ref.id + "/pezzo?offset=0"), 1u);
  EXPECT_EQ(servizio.stato().blob_tenuti(), 1u);
  // A turn is dropped with its last user, so the registry doesn't keep an entry for each
  // attachment that ever waited.
  EXPECT_TRUE(stato_di(allegati).caricamenti.lock()->turni_in_attesa.empty());
  EXPECT_EQ(scarica(ref), dati);
}

TEST_F(Trasferimenti, TwoProcessesOnOneWaitingAttachmentUploadItOnce) {
  offline = true;
  const Bytes dati = contenuto(2 * protocol::kStreamChunkSize);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati, true)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  offline = false;
  const auto& ref = caricato->ref;
  // The other process shares the database and the media folder, not this one's registry.
  Allegati altri_allegati{orologio};
  // Its own Allegati means that the turns kept in the registry can't hold the two apart; they can
  // only meet through the store and the media folder.
  ContestoAllegati altro{*net, media, altri_allegati, store, orologio, ctx.indirizzo, firma, offline, blocco};
  const LavoroInAttesa lavoro{ref.id, ref.filename, ref.mime, {TipoDestinazione::peer, "ada"}, ref.size};
  std::vector<bool> riusciti;
  for (auto* c : {&ctx, &altro}) {
    boost::asio::co_spawn(io, upload_waiting_attachment(*c, lavoro),
                          [&](std::exception_ptr, std::expected<void, ClientError> r) { riusciti.push_back(r.has_value()); });
  }
  esecuzione::corri_finche(io, orologio, [&] { return riusciti.size() == 2; }, std::chrono::milliseconds(20));
  EXPECT_EQ(riusciti, (std::vector<bool>{true, true}));
  const auto viste = servizio.stato().controlli().viste();
  EXPECT_EQ(quante(viste, "POST /v1/blobs/apertura"), 1u);
  EXPECT_EQ(servizio.stato().blob_tenuti(), 1u);
  // The lock file named after the attachment must not stay in the media folder once both are done.
  EXPECT_FALSE(std::filesystem::exists(*media.cartella / (ref.id + ".lock")));
  EXPECT_EQ(scarica(ref), dati);
}

TEST_F(Trasferimenti, AWaitingAttachmentMarkedWholeGoesUpInOneRequest) {
  offline = true;
  const Bytes dati = contenuto(5000);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati, true)));
  ASSERT_TRUE(caricato) << error_text(caricato.error());
  offline = false;
  const auto& ref = caricato->ref;
  const auto dichiarato = *protocol::stream_sealed_size(dati.size(), protocol::kStreamChunkSize);
  const auto in_un_colpo = [&] {
    // Rewrites the record with its last field true, which marks the attachment to be sent whole,
    // with the sealed size declared. The assertion leaves only this lambda when it fails, not the
    // test.
    ASSERT_TRUE(store::caricamento_put(*store.lock(), {ref.id, std::nullopt, dichiarato, true}));
  };
  in_un_colpo();
  const LavoroInAttesa lavoro{ref.id, ref.filename, ref.mime, {TipoDestinazione::peer, "ada"}, ref.size};
  auto esito = corri(upload_waiting_attachment(ctx, lavoro));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_FALSE(has_waiting_attachment(ctx, ref.id));
  EXPECT_EQ(quante(servizio.stato().controlli().viste(), "POST /v1/blobs/apertura"), 0u);
  EXPECT_EQ(scarica(ref), dati);

  // The service already holding the blob is no failure.
  in_un_colpo();
  auto ancora = corri(upload_waiting_attachment(ctx, lavoro));
  ASSERT_TRUE(ancora) << error_text(ancora.error());
  EXPECT_FALSE(has_waiting_attachment(ctx, ref.id));
  // One request for each of the two calls. The prefix would count openings as well, but none were
  // seen in the first call.
  EXPECT_EQ(quante(servizio.stato().controlli().viste(), "POST /v1/blobs"), 2u);
}

TEST_F(Trasferimenti, ADamagedLocalChunkIsFetchedAgain) {
  const Bytes dati = contenuto(3 * protocol::kStreamChunkSize);
  auto caricato = corri(upload_attachment(ctx, richiesta_di(dati)));
  ASSERT_TRUE(caricato);
  const auto& ref = caricato->ref;
  // Flips one bit in the first byte of the second piece, so that piece alone no longer passes its
  // authentication.
  auto chunk = *read_media_at(media, ref.id, kPasso, 1);
  chunk[0] ^= 0x40;
  ASSERT_TRUE(write_media_at(media, ref.id, kPasso, chunk));
  // Clears the upload's requests from the log, so that what is counted below is the download's
  // alone.
  servizio.stato().controlli().azzera();
  EXPECT_EQ(scarica(ref), dati);
  const auto viste = servizio.stato().controlli().viste();
  ASSERT_EQ(viste.size(), 1u);
  EXPECT_EQ(viste[0], "GET /v1/blobs/" + ref.id + "/pezzo?offset=" + std::to_string(kPasso) + "&len=" + std::to_string(kPasso));
  // The fetched piece was also written back over the damaged one.
  EXPECT_EQ(al_servizio(ref.id), *read_media_at(media, ref.id, 0, 4 * kPasso));
}

TEST_F(Trasferimenti, ADigestMismatchFailsAndLeavesNoFile) {
  auto caricato = corri(upload_attachment(ctx, richiesta_di(contenuto(5000))));
  ASSERT_TRUE(caricato);
  auto ref = caricato->ref;
  const auto destinazione = cartella.path / "salvato.jpg";
  auto buono = corri(save_attachment_file(ctx, ref, destinazione));
  ASSERT_TRUE(buono) << error_text(buono.error());
  // The saved file has the plaintext length, without the padding of the sealed form.
  EXPECT_EQ(std::filesystem::file_size(destinazione), 5000u);
  // The good file has to go first, or the search for leftovers below would find it.
  std::filesystem::remove(destinazione);

  // The chunks still authenticate; only the digest of the whole text can tell, after everything
  // has been read. By then output exists, and it must be removed, under its final name or any
  // other in this folder.
  ref.plaintext_digest[0] ^= 1;
  auto sbagliato = corri(save_attachment_file(ctx, ref, destinazione));
  ASSERT_FALSE(sbagliato);
  EXPECT_EQ(error_text(sbagliato.error()), "allegato non corrispondente al riferimento");
  for (const auto& f : std::filesystem::directory_iterator(cartella.path)) {
    EXPECT_TRUE(f.is_directory()) << f.path();
  }
}

TEST(AttachmentSizes, TheLargestAttachmentSealsToItsPaddedSizePlusOneTagPerChunk) {
  const std::uint64_t massimo = kMaxAllegato;
  // 2048 chunks of 16 tag bytes each, 32768 bytes in all. One byte less of plaintext is padded up
  // to the same size, so the second line gives the same figure.
  EXPECT_EQ(*protocol::stream_sealed_size(massimo, protocol::kStreamChunkSize), massimo + 16 * 2048);
  EXPECT_EQ(*protocol::stream_sealed_size(massimo - 1, protocol::kStreamChunkSize), massimo + 16 * 2048);
}

TEST_F(Trasferimenti, AFileAboveTheLargestIsRefusedBeforeAnythingIsRegistered) {
  const auto grande = cartella.path / "grande.bin";
  { std::ofstream(grande).put('x'); }
  // Stretches the one-byte file to a byte past the limit without the test writing the contents.
  std::filesystem::resize_file(grande, kMaxAllegato + 1);
  UploadRequest r = richiesta_di({});
  r.source = grande;
  auto esito = corri(upload_attachment(ctx, r));
  ASSERT_FALSE(esito);
  EXPECT_EQ(error_code(esito.error()), "allegato_troppo_grande");
  // No number was ever handed out, so the refusal came before the registry was touched.
  EXPECT_EQ(stato_di(allegati).caricamenti.lock()->ultimo_numero, 0u);
}

}  // namespace
}  // namespace qv::client
