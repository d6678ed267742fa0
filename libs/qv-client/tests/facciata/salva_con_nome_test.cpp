/*
 * Saves attachments of one-to-one and group messages to a path chosen by the user, with the blobs
 * held by the test service. The fixtures build on each other: the base one stores message rows and
 * uploads data, one adds group rows, another adds an attachment that is announced but not yet
 * uploaded. The tests compare the file at the chosen path byte for byte, and check what a failed
 * save leaves there. They also follow two side effects, the pending notice that a blob was picked
 * up and the request that the sender upload a missing one.
 */
#include "qv/client/facciata/salva_con_nome.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "qv/client/facciata/allegati.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/eliminazione_messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "servizio_di_prova.hpp"

namespace qv::client::test {
namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty data also proves that
// the file exists.
Bytes leggi(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void scrivi(const std::filesystem::path& p, std::string_view testo) { std::ofstream(p, std::ios::binary) << testo; }

// Gives the engine the media folder that uploads need, and 70,000 bytes of test data. Messages
// stored by this fixture have bea as their peer in both directions.
struct SalvaConNome : ServizioTest {
  SalvaConNome() {
    engine().media = media_store_new(cartella.path / "media");
    dati.resize(70'000);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: offsets 0 and 256 hold 0
    // and 1. Bytes written at the wrong place are then likely to show.
    for (std::size_t i = 0; i < dati.size(); ++i) dati[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  }

  // Writes the row directly into the store, without sending or receiving anything. If the store
  // refuses it, the test is marked failed and 0 comes back.
  std::int64_t messaggio(bool outgoing, std::optional<protocol::AttachmentRef> allegato) {
    store::NewMessage m;
    m.peer = bea.address;
    m.outgoing = outgoing;
    m.at_ms = 1;
    m.state = outgoing ? "inviato" : "ricevuto";
    m.uid = Uuid::random().text();
    m.attachment = std::move(allegato);
    auto id = store::store_message(*engine().store.lock(), m, {}, 1);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  // Sealed as one blob, not in pieces: another client's upload, or ours from before pieces.
  protocol::AttachmentRef caricata_intera(const Bytes& chiaro) {
    auto sigillato = protocol::seal_attachment(chiaro, "piano.pdf", "application/pdf", Uuid::random().text(), std::nullopt);
    EXPECT_TRUE(sigillato);
    auto own = load_own_identity(engine());
    EXPECT_TRUE(own);
    // The upload is made with ada's stored address and signing key, which the service knows from
    // her registered account.
    auto su = esecuzione::block_on(client->runtime(),
                                   trasporto::upload_blob(*engine().net, sigillato->reference.id, own->address,
                                                          own->keys.signing_seed, sigillato->ciphertext));
    EXPECT_TRUE(su);
    // The reference must carry no pezzo, or the tests that use it would not be covering the
    // single-blob form.
    EXPECT_FALSE(sigillato->reference.pezzo);
    return sigillato->reference;
  }

  // Lists the keys of the pending pickup notices, one for each blob id. A failed read marks the
  // test failed and gives an empty list.
  std::vector<std::string> da_ritirare() {
    auto chiavi = store::meta_keys_with_prefix(*engine().store.lock(), "da_ritirare:");
    EXPECT_TRUE(chiavi);
    return chiavi.value_or(std::vector<std::string>{});
  }

  // Declared before scelto, whose initialiser uses its path; members are initialised in the order
  // of declaration.
  TemporaryFolder cartella;
  protocol::Contact bea = contatto("bea", 9);
  Bytes dati;
  std::filesystem::path scelto = cartella.path / "scelto.bin";
};

TEST_F(SalvaConNome, AReceivedAttachmentLandsAtTheChosenPathAndNothingWasAskedDirectly) {
  // The upload's local copy is removed by default, so the first save has to fetch the blob from
  // the service.
  const auto ref = caricata(dati);
  scrivi(scelto, "quello che c'era");
  for (bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "own" : "received");
    std::filesystem::remove(scelto);
    auto salvato = save_attachment_to_path(*client, messaggio(outgoing, ref), scelto);
    ASSERT_TRUE(salvato) << error_text(salvato.error());
    EXPECT_EQ(leggi(scelto), dati);
    EXPECT_EQ(salvato->salvato.consegnati, dati.size());
    // Direct files are off here: nothing was asked and nothing arrived.
    EXPECT_EQ(salvato->diretto, (DirectFetchReport{0, 0, 0, 0, esito_diretto::kSpento}));
    // Bea's blob came from the service: she is to be told it was picked up. Ours has nobody to tell.
    EXPECT_EQ(da_ritirare(), outgoing ? std::vector<std::string>{} : std::vector<std::string>{"da_ritirare:" + ref.id});
    // The notices are deleted so that a new one left by the second save could not go unnoticed.
    for (const auto& chiave : da_ritirare()) ASSERT_TRUE(store::meta_delete(*engine().store.lock(), chiave));
    // Saved again from the whole local copy, nothing is picked up.
    ASSERT_TRUE(save_attachment_to_path(*client, messaggio(outgoing, ref), scelto));
    EXPECT_TRUE(da_ritirare().empty());
  }
}

// The message goes while its attachment is being fetched for the save: nothing of it is left at
// the chosen path.
TEST_F(SalvaConNome, AMessageDeletedDuringTheSaveLeavesNoFileAtTheChosenPath) {
  const auto ref = caricata(dati);
  const std::int64_t riga = messaggio(false, ref);
  // The spy acts while the client's GET for the blob is at the service and not yet handled. The
  // row therefore exists when the save begins and is gone before the data arrives.
  s.servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (gestita || r.metodo != "GET" || r.percorso.find(ref.id) == std::string::npos) return;
    (void)store::delete_message(*engine().store.lock(), protocol::address_to_text(bea.address), riga);
  });
  auto salvato = save_attachment_to_path(*client, riga, scelto);
  // The spy holds references to locals of this test, so it is taken off before they go out of
  // scope.
  s.servizio.stato().controlli().spia({});
  ASSERT_FALSE(salvato);
  // The error speaks of the message and not of the transfer, so the row is looked at again after
  // the fetch.
  EXPECT_EQ(error_text(salvato.error()), "errore di backup: il messaggio non ha piu questo allegato");
  EXPECT_FALSE(std::filesystem::exists(scelto));
}

TEST_F(SalvaConNome, AnAttachmentSealedAsOneBlobLandsAtTheChosenPathByteForByte) {
  const auto ref = caricata_intera(dati);
  for (bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "own" : "received");
    // Without this the second round would find the copy kept by the first and would not fetch the
    // blob.
    remove_media_file(engine().media, ref.id);
    scrivi(scelto, "quello che c'era");
    auto salvato = save_attachment_to_path(*client, messaggio(outgoing, ref), scelto);
    ASSERT_TRUE(salvato) << error_text(salvato.error());
    EXPECT_EQ(crypto::sha256(leggi(scelto)), crypto::sha256(dati));
    EXPECT_EQ(salvato->salvato.consegnati, dati.size());
    EXPECT_EQ(da_ritirare(), outgoing ? std::vector<std::string>{} : std::vector<std::string>{"da_ritirare:" + ref.id});
    for (const auto& chiave : da_ritirare()) ASSERT_TRUE(store::meta_delete(*engine().store.lock(), chiave));
    // The blob fetched is kept: saved again, it comes from the local copy and nothing is picked up.
    std::filesystem::remove(scelto);
    ASSERT_TRUE(save_attachment_to_path(*client, messaggio(outgoing, ref), scelto));
    EXPECT_EQ(crypto::sha256(leggi(scelto)), crypto::sha256(dati));
    EXPECT_TRUE(da_ritirare().empty());
  }
  // A missing parent folder is not created. The save fails with the system's own reason in its
  // text.
  const auto in_cartella_mancante =
      save_attachment_to_path(*client, messaggio(false, ref), cartella.path / "manca" / "x.pdf");
  ASSERT_FALSE(in_cartella_mancante);
  EXPECT_EQ(error_text(in_cartella_mancante.error()), "errore di backup: non si scrive: No such file or directory");
}

TEST_F(SalvaConNome, AFailedSaveLeavesTheFileThereAsItWas) {
  protocol::AttachmentRef assente = caricata(dati);
  // A valid reference whose id is replaced by a fresh one: everything else holds, but the service
  // has no blob under that id.
  assente.id = Uuid::random().text();
  protocol::AttachmentRef intera_assente = caricata_intera(dati);
  intera_assente.id = Uuid::random().text();
  struct Caso {
    const char* nome;
    std::int64_t riga;
  };
  // The cases fail at different points, from a row id that was never stored to a blob the service
  // cannot find. After each of them the old content must still be at the chosen path.
  const std::vector<Caso> casi{
      {"no such message", 4242},
      {"message without attachment", messaggio(false, std::nullopt)},
      {"blob not on the service", messaggio(false, assente)},
      {"whole blob not on the service", messaggio(false, intera_assente)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    scrivi(scelto, "quello che c'era");
    EXPECT_FALSE(save_attachment_to_path(*client, c.riga, scelto));
    EXPECT_EQ(leggi(scelto), to_bytes("quello che c'era"));
  }
  std::size_t in_cartella = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(cartella.path)) ++in_cartella;
  // The chosen file and the media folder: no partial file left beside them.
  EXPECT_EQ(in_cartella, 2U);
}

struct AllegatiDelGruppo : SalvaConNome {
  // A received row of the group; its id.
  std::int64_t nel_gruppo(std::string_view group_id, std::optional<protocol::AttachmentRef> allegato) {
    std::int64_t riga = 0;
    // An error in either store step leaves the lambda early and is reported by the EXPECT; riga
    // then stays 0, unless the insert had already set it.
    EXPECT_TRUE(store::in_write_transaction(*engine().store.lock(), [&](store::Store& magazzino) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(magazzino, store::scope_gruppo(group_id)));
      protocol::SealedGroupMessage m;
      m.sender = "bea";
      m.uid = Uuid::random().text();
      m.attachment = std::move(allegato);
      // The attachment goes in as part of the message's JSON, so reading it back means parsing the
      // stored body.
      const store::NewGroupMessageRow nuova{std::string(group_id), false, protocol::json::to_json(m), 1, "ricevuto"};
      QV_TRY(riga, store::group_message_insert(magazzino, nuova));
      return {};
    }));
    return riga;
  }
};

TEST_F(AllegatiDelGruppo, TheAttachmentOfAGroupRowIsReadAndSavedOnlyInItsGroup) {
  const auto ref = caricata(dati);
  const auto riga = nel_gruppo("ab12", ref);
  EXPECT_EQ(group_message_attachment(*client, "ab12", riga), ref);
  const auto chiaro = group_message_attachment_plaintext(*client, "ab12", riga);
  ASSERT_TRUE(chiaro) << error_text(chiaro.error());
  EXPECT_EQ(*chiaro, dati);
  const auto salvato = save_group_attachment(*client, "ab12", riga, scelto);
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(leggi(scelto), dati);

  const auto intera = caricata_intera(dati);
  const auto salvata_intera = save_group_attachment(*client, "ab12", nel_gruppo("ab12", intera), scelto);
  ASSERT_TRUE(salvata_intera) << error_text(salvata_intera.error());
  EXPECT_EQ(crypto::sha256(leggi(scelto)), crypto::sha256(dati));

  const auto senza = nel_gruppo("ab12", std::nullopt);
  // A row is found only by its group and id together: the first case uses a row that exists, but
  // under "ab12" and not "cd34". All three cases give the same error text, so a caller cannot tell
  // them apart.
  struct Caso {
    const char* nome;
    std::string group_id;
    std::int64_t riga;
  };
  const std::vector<Caso> casi{
      {"another group's row", "cd34", riga},
      {"a row without attachment", "ab12", senza},
      {"no such row", "ab12", 4242},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string senza_allegato = "errore di backup: il messaggio non ha un allegato";
    EXPECT_EQ(error_text(group_message_attachment(*client, c.group_id, c.riga).error()), senza_allegato);
    EXPECT_EQ(error_text(group_message_attachment_plaintext(*client, c.group_id, c.riga).error()), senza_allegato);
    scrivi(scelto, "quello che c'era");
    EXPECT_FALSE(save_group_attachment(*client, c.group_id, c.riga, scelto));
    EXPECT_EQ(leggi(scelto), to_bytes("quello che c'era"));
  }
}

// The sends that leave, kept for a test that waits for them on another thread.
class RichiesteViste final : public PortaDiInvio {
 public:
  // Runs on the client's runtime while the test waits on its own thread, hence the mutex. The
  // guard never spans a suspension, since there is no co_await in the body. Each send is reported
  // as a success with the same fixed text.
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    std::lock_guard guard(mutex_);
    viste_.push_back(std::move(request));
    arrivata_.notify_all();
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  // Once `n` have left.
  std::vector<SendRequest> almeno(std::size_t n) {
    // Waits for 60 seconds at most and then returns whatever is there, so callers must check the
    // size themselves. With n = 0 it returns at once. The result is a copy made under the lock,
    // which later sends do not change.
    std::unique_lock lock(mutex_);
    arrivata_.wait_for(lock, std::chrono::seconds(60), [&] { return viste_.size() >= n; });
    return viste_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrivata_;
  std::vector<SendRequest> viste_;
};

// Puts the recording port into the engine and prepares a reference to a blob that is marked as on
// its way. Its fresh id makes the service miss it, while the real upload supplies all the other
// fields.
struct AllegatoInArrivo : SalvaConNome {
  AllegatoInArrivo() {
    engine().porta_di_invio = porta;
    annunciato = caricata(dati);
    annunciato.id = Uuid::random().text();
    annunciato.in_arrivo = true;
  }
  // Records the device of bea's as one that serves files directly. The request to upload is
  // addressed to such a device.
  void serve_file_diretti(const Uuid& d) {
    ASSERT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, d, 1));
  }
  std::expected<SalvatoConNome, ClientError> salva(std::int64_t riga) {
    return save_attachment_to_path(*client, riga, scelto);
  }

  static constexpr std::string_view kNonAncora =
      "l'allegato non e' ancora sul server: chi lo ha mandato lo sta caricando, riprova piu' tardi";
  std::shared_ptr<RichiesteViste> porta = std::make_shared<RichiesteViste>();
  protocol::AttachmentRef annunciato;
  Uuid dispositivo = Uuid::random();
};

TEST_F(AllegatoInArrivo, AMissingBlobAsksTheSendersDeviceToUploadItOnceIn30Seconds) {
  serve_file_diretti(dispositivo);
  const auto riga = messaggio(false, annunciato);
  // The clock stands still between the two attempts. Both fail with the same network error, but
  // only the first may send a request.
  for (int volta = 0; volta < 2; ++volta) {
    SCOPED_TRACE(volta);
    auto salvato = salva(riga);
    ASSERT_FALSE(salvato);
    EXPECT_EQ(salvato.error().codice(), Codice::rete);
    EXPECT_NE(error_text(salvato.error()).find(kNonAncora), std::string::npos) << error_text(salvato.error());
  }
  auto viste = porta->almeno(1);
  ASSERT_EQ(viste.size(), 1U);
  // The request goes to bea's one serving device and not to all her devices.
  EXPECT_EQ(std::get<SendTarget::ByAddress>(viste[0].target.value).address, bea.address);
  EXPECT_EQ(viste[0].selector.quali, DeviceSelector::Quali::Solo);
  EXPECT_EQ(viste[0].selector.device, dispositivo);
  // A copy: the next look at the port replaces what it refers to.
  const auto segnale = std::get<protocol::MessageBody::FileDiretto>(viste[0].body.value);
  EXPECT_EQ(segnale.passo, protocol::FileDiretto::Passo::Carica);
  EXPECT_EQ(segnale.allegato, annunciato.id);
  EXPECT_TRUE(protocol::file_diretto_is_valid(segnale));

  // Moving the clock by exactly the interval is enough for a second request, which opens a session
  // of its own.
  orologio->ms += kIntervalloRichiesteDiCaricamento;
  EXPECT_FALSE(salva(riga));
  viste = porta->almeno(2);
  ASSERT_EQ(viste.size(), 2U);
  EXPECT_NE(std::get<protocol::MessageBody::FileDiretto>(viste[1].body.value).sessione, segnale.sessione);
}

TEST_F(AllegatoInArrivo, NoRequestLeavesWithoutASenderThatServesOrForABlobNeverAnnounced) {
  const Uuid altro = Uuid::random();
  auto mai_annunciato = annunciato;
  mai_annunciato.in_arrivo = false;
  struct Caso {
    const char* nome;
    bool mio;
    protocol::AttachmentRef ref;
    std::uint16_t stato;
  };
  // The last field is the HTTP status expected in the error. With 0 there is none and the text
  // says that the sender is still uploading; a blob never announced keeps the service's plain 404.
  const std::vector<Caso> casi{
      {"our own message", true, annunciato, 0},
      {"a sender whose devices do not serve", false, annunciato, 0},
      {"not announced as coming", false, mai_annunciato, 404},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto salvato = salva(messaggio(c.mio, c.ref));
    ASSERT_FALSE(salvato);
    EXPECT_EQ(http_status(salvato.error()), c.stato);
    EXPECT_EQ(error_text(salvato.error()).find(kNonAncora) != std::string::npos, c.stato == 0);
  }
  // The sender's devices serve, but the announced blob of the last case never asks.
  serve_file_diretti(altro);
  EXPECT_FALSE(salva(messaggio(false, mai_annunciato)));
  // Asking for 0 does not wait, so this looks at what has left up to now.
  EXPECT_TRUE(porta->almeno(0).empty());
}

TEST(PezziPresiInDiretta, OnlyAFetchThatBroughtPiecesAndLeftTheCopyWholeCounts) {
  struct Caso {
    const char* nome;
    DirectFetchReport report;
    bool completo;
  };
  // The first four numbers are the pieces in all, those already held, those fetched and those
  // refused. {5, 2, 3, 0} counts because 2 + 3 = 5, something was fetched and the outcome is
  // kFinito. {5, 5, 0, 0} is just as whole but brought nothing, and the same numbers with another
  // outcome do not count.
  const std::vector<Caso> casi{
      {"nothing attempted", {}, false},
      {"every piece fetched", {5, 0, 5, 0, esito_diretto::kFinito}, true},
      {"resumed and complete", {5, 2, 3, 0, esito_diretto::kFinito}, true},
      {"already whole, nothing fetched", {5, 5, 0, 0, esito_diretto::kFinito}, false},
      {"some refused", {5, 2, 2, 1, esito_diretto::kFinito}, false},
      {"whole but not made durable", {5, 2, 3, 0, esito_diretto::kConnessione}, false},
      {"stopped by the transfer", {5, 2, 3, 0, 14}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(direct_fetch_completed(c.report), c.completo);
  }
}

}  // namespace
}  // namespace qv::client::test
