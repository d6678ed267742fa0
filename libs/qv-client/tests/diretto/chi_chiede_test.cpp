// The saver's direct fetch: when it asks nobody, and the transfer itself against a holder that
// answers our offer through the signal path and serves from its own sealed copy on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "../facciata/servizio_di_prova.hpp"
#include "diretto/pezzi.hpp"
#include "file_sigillato_di_prova.hpp"
#include "in_servizio_di_prova.hpp"
#include "segnali_di_prova.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/facciata/salva_con_nome.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/servizio/turn.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using namespace esito_diretto;

const canale::Indirizzo kLoopback = *canale::Indirizzo::from_ip_text("127.0.0.1", 0);

// The sender's device: each offer it takes is answered through the engine's signal path, then
// served from `media` on a thread of its own. An offer it does not answer only counts.
class ChiHa final : public PortaDiInvio {
 public:
  ChiHa(MediaStore media, protocol::IdentityAddress peer, Uuid device)
      : media_(std::move(media)), peer_(std::move(peer)), device_(device) {}
  ~ChiHa() override {
    for (auto& t : fili_) t.join();
  }

  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest request) override {
    const auto* segnale = std::get_if<protocol::FileDiretto>(&request.body.value);
    const bool offerta = segnale && segnale->passo == protocol::FileDiretto::Passo::Offerta;
    {
      std::lock_guard lock(mutex_);
      invii_.push_back(segnale ? std::optional(segnale->passo) : std::nullopt);
      if (offerta) ++offerte;
      arrivato_.notify_all();
    }
    if (offerta && risponde && request.selector.device == device_) answer(engine, *segnale);
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }

  // What was sent to the sender once `n` have left: each signal's step, none for another body.
  std::vector<std::optional<protocol::FileDiretto::Passo>> almeno(std::size_t n) {
    std::unique_lock lock(mutex_);
    arrivato_.wait_for(lock, std::chrono::seconds(60), [&] { return invii_.size() >= n; });
    return invii_;
  }

  std::atomic<bool> risponde{true};
  std::optional<PianoDeiPezzi> piano;
  // Run on the serving thread before it serves anything, with the saver's engine.
  std::function<void(Engine&, const std::string& allegato)> prima_di_servire;
  std::atomic<int> offerte{0};

 private:
  void answer(Engine& engine, const protocol::FileDiretto& offerta) {
    auto canale = CanaleFileDiretto::open_channel_context(kLoopback);
    ASSERT_TRUE(canale);
    const auto presa = check_remote_description(offerta.sdp, offerta.impronta, canale->local_address());
    ASSERT_TRUE(presa);
    ASSERT_TRUE(canale->add_host_candidate());
    const auto risposta = canale->answer_offer(*presa);
    ASSERT_TRUE(risposta);
    const protocol::FileDiretto segnale{offerta.sessione, protocol::FileDiretto::Passo::Risposta, "", *risposta,
                                        canale->fingerprint()};
    std::lock_guard lock(mutex_);
    fili_.emplace_back([this, e = &engine, c = std::make_shared<CanaleFileDiretto>(std::move(*canale)),
                        id = offerta.allegato] {
      if (prima_di_servire) prima_di_servire(*e, id);
      (void)serve_pieces(*c, media_, id, *piano, ImpostazioniFileDiretti{}, std::nullopt, orologio_);
    });
    on_file_diretto_signal(engine, peer_, device_, segnale);
  }

  MediaStore media_;
  protocol::IdentityAddress peer_;
  Uuid device_;
  OrologioDiProva orologio_;
  std::mutex mutex_;
  std::condition_variable arrivato_;
  std::vector<std::optional<protocol::FileDiretto::Passo>> invii_;
  std::vector<std::thread> fili_;
};

// The scripted holder answers within the send itself, so the wait only runs out when nobody
// answers; an engine answers from a task of its own runtime and gets the longer wait.
ClientConfig con_i_file_diretti(std::chrono::milliseconds attesa = std::chrono::milliseconds(300)) {
  ClientConfig config = config_di_prova();
  config.file_diretti_accesi = true;
  config.file_diretti.indirizzi = std::vector<std::string>{"127.0.0.1"};
  config.file_diretti.attesa_risposta = attesa;
  // Asked only where a test names a STUN server: it answers at once on loopback, and a loaded
  // machine must not turn a late answer into none.
  config.file_diretti.attesa_stun = std::chrono::seconds(2);
  return config;
}

// The saver, ada's only device on the test service; bea's device that serves direct files is the
// holder above.
struct ChiChiede : ServizioTest {
  explicit ChiChiede(std::chrono::milliseconds attesa = std::chrono::milliseconds(300))
      : ServizioTest(con_i_file_diretti(attesa)) {
    engine().media = media_store_new(cartella.path / "salva");
    engine().porta_di_invio = chi_ha;
    const std::string id = Uuid::random().text();
    auto file = file_sigillato(id);
    dati = std::move(file.dati);
    sigillato = std::move(file.sigillato);
    ref = std::move(file.ref);
    EXPECT_TRUE(write_media_at(del_mittente, id, 0, sigillato));
    chi_ha->piano = piece_plan_of(ref, *ref.pezzo);
    EXPECT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, dispositivo, 1));
  }

  std::int64_t messaggio(bool outgoing, const protocol::AttachmentRef& allegato) {
    store::NewMessage m;
    m.peer = bea.address;
    m.outgoing = outgoing;
    m.at_ms = 1;
    m.state = outgoing ? "inviato" : "ricevuto";
    m.uid = Uuid::random().text();
    m.attachment = allegato;
    auto id = store::store_message(*engine().store.lock(), m, {}, 1);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  Bytes locale() { return read_media_at(engine().media, ref.id, 0, sigillato.size() + 1).value_or(Bytes{}); }
  Bytes pezzo(std::uint64_t i) const {
    const auto p = *piece_plan_of(ref, *ref.pezzo);
    const auto inizio = sigillato.begin() + static_cast<std::ptrdiff_t>(piece_offset(p, i));
    return Bytes(inizio, inizio + static_cast<std::ptrdiff_t>(piece_length(p, i)));
  }

  TemporaryFolder cartella;
  protocol::Contact bea = contatto("bea", 9);
  Uuid dispositivo = Uuid::random();
  MediaStore del_mittente = media_store_new(cartella.path / "mittente");
  std::shared_ptr<ChiHa> chi_ha = std::make_shared<ChiHa>(del_mittente, bea.address, dispositivo);
  Bytes dati;
  Bytes sigillato;
  protocol::AttachmentRef ref;
};

TEST_F(ChiChiede, TheSaveTakesEveryPieceFromTheSenderAndTheFileIsWhole) {
  const auto riga = messaggio(false, ref);
  const auto scelto = cartella.path / "scelto.bin";
  auto salvato = save_attachment_to_path(*client, riga, scelto);
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(salvato->diretto, (DirectFetchReport{3, 0, 3, 0, kFinito}));
  // What the window reads of it once it ended.
  EXPECT_EQ(direct_fetch_of_row(*client, riga), (ScaricamentoDiretto{ref.id, 3, 3, kFinito}));
  EXPECT_EQ(locale(), sigillato);
  EXPECT_EQ(salvato->salvato.consegnati, dati.size());
  // As after a fetch from the service, the sender is told we took it: the offer, then that.
  const auto invii = chi_ha->almeno(2);
  ASSERT_EQ(invii.size(), 2U);
  EXPECT_EQ(invii[0], protocol::FileDiretto::Passo::Offerta);
  EXPECT_EQ(invii[1], std::nullopt);
  // On loopback the offer names host candidates only.
  EXPECT_EQ(direct_file_statistics(engine()), (StatisticheFileDiretti{1, 1, 0, 3, 0, 0}));
}

// The window reads the fetch while it runs: the transfer holds no lock that reading takes, or
// the holder here, which reads first, would never serve.
TEST_F(ChiChiede, TheFetchUnderWayCanBeReadWhileItRuns) {
  const auto riga = messaggio(false, ref);
  std::mutex m;
  std::optional<ScaricamentoDiretto> letto;
  chi_ha->prima_di_servire = [&](Engine& e, const std::string& allegato) {
    auto visto = direct_fetch_of(e, allegato);
    std::lock_guard lock(m);
    letto = std::move(visto);
  };
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 0, 3, 0, kFinito}));
  std::lock_guard lock(m);
  EXPECT_EQ(letto, (ScaricamentoDiretto{ref.id, 3, 0, std::nullopt}));
}

TEST_F(ChiChiede, OnlyTheMissingPiecesAreAskedAndADamagedOneIsReplaced) {
  ASSERT_TRUE(write_media_at(engine().media, ref.id, 0, pezzo(0)));
  Bytes guasto = pezzo(1);
  guasto[100] ^= 1;
  ASSERT_TRUE(write_media_at(engine().media, ref.id, pezzo(0).size(), guasto));
  const auto riga = messaggio(false, ref);
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 1, 2, 0, kFinito}));
  EXPECT_EQ(direct_fetch_of_row(*client, riga), (ScaricamentoDiretto{ref.id, 3, 3, kFinito}));
  EXPECT_EQ(locale(), sigillato);
  // Whole now: asked again, nobody is offered anything, and the window still reads the last fetch.
  const int offerte = chi_ha->offerte;
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 3, 0, 0, kFinito}));
  EXPECT_EQ(chi_ha->offerte, offerte);
  EXPECT_EQ(direct_fetch_of_row(*client, riga), (ScaricamentoDiretto{ref.id, 3, 3, kFinito}));
}

TEST_F(ChiChiede, ASenderThatDoesNotAnswerLeavesTheFileToTheServiceAfterTheWait) {
  chi_ha->risponde = false;
  const auto riga = messaggio(false, ref);
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 0, 0, 0, kNessunaRisposta}));
  EXPECT_EQ(direct_fetch_of_row(*client, riga), (ScaricamentoDiretto{ref.id, 3, 0, kNessunaRisposta}));
  EXPECT_EQ(chi_ha->offerte, 1);
  EXPECT_TRUE(locale().empty());
  // An answer after the wait finds no session.
  EXPECT_TRUE(engine().diretto.lock()->offerte.empty());
}

TEST_F(ChiChiede, WithTheHolderGoneTheSaveMeetsTheMissingBlobAndAsksForTheUploadOnce) {
  chi_ha->risponde = false;
  auto annunciato = ref;
  annunciato.in_arrivo = true;
  const auto riga = messaggio(false, annunciato);
  const auto scelto = cartella.path / "scelto.bin";
  for (int volta = 0; volta < 2; ++volta) {
    SCOPED_TRACE(volta);
    auto salvato = save_attachment_to_path(*client, riga, scelto);
    ASSERT_FALSE(salvato);
    EXPECT_EQ(salvato.error().codice(), Codice::rete);
    EXPECT_EQ(error_text(salvato.error()).find("non e' ancora sul server") != std::string::npos, true)
        << error_text(salvato.error());
  }
  using P = protocol::FileDiretto::Passo;
  // An offer per save, the upload request only once within 30 s.
  const auto passi = chi_ha->almeno(3);
  EXPECT_EQ(std::ranges::count(passi, std::optional(P::Offerta)), 2);
  EXPECT_EQ(std::ranges::count(passi, std::optional(P::Carica)), 1);
  EXPECT_EQ(passi.size(), 3U);
  EXPECT_FALSE(std::filesystem::exists(scelto));
  const auto statistiche = direct_file_statistics(engine());
  EXPECT_EQ(statistiche.tentativi, 2U);
  EXPECT_EQ(statistiche.offerte_mandate, 2U);
  EXPECT_EQ(statistiche.pezzi_ricevuti, 0U);
}

TEST_F(ChiChiede, NothingIsOfferedWhenTheFetchMayNotOrNeedNotRun) {
  auto piccolo = ref;
  piccolo.size = kMinimoPerIlDiretto;
  auto appena_sopra = ref;
  appena_sopra.size = kMinimoPerIlDiretto + 1;
  auto scaduto = ref;
  scaduto.scade_alle_ms = engine().orologio->unix_ms();
  auto senza_pezzi = ref;
  senza_pezzi.pezzo.reset();
  auto chiave_corta = ref;
  chiave_corta.key = "00ff";
  struct Caso {
    const char* nome;
    std::int64_t riga;
    std::uint8_t esito;
  };
  const std::vector<Caso> casi{
      {"no such message", 4242, kNienteDaFare},
      {"our own message", messaggio(true, ref), kNienteDaFare},
      {"expired", messaggio(false, scaduto), kScaduto},
      {"exactly the least size", messaggio(false, piccolo), kPiccolo},
      {"not sealed in pieces", messaggio(false, senza_pezzi), kNienteDaFare},
      {"a key that is no key", messaggio(false, chiave_corta), kNienteDaFare},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(request_direct_file(*client, c.riga).outcome, c.esito);
    // A fetch that never began leaves the window nothing to show.
    EXPECT_EQ(direct_fetch_of_row(*client, c.riga), std::nullopt);
  }
  // Past the least size it goes on, to the devices that serve: none of them.
  const auto sopra = messaggio(false, appena_sopra);
  ASSERT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, dispositivo, 0));
  EXPECT_EQ(request_direct_file(*client, sopra).outcome, kNessunDispositivo);
  ASSERT_TRUE(mark_direct_file_device(*engine().store.lock(), bea.address, dispositivo, 1));

  const auto riga = messaggio(false, ref);
  const MediaStore cartella_del_motore = engine().media;
  engine().media = media_store_new(std::nullopt);
  EXPECT_EQ(request_direct_file(*client, riga).outcome, kSenzaCartella);
  engine().media = cartella_del_motore;
  EXPECT_EQ(chi_ha->offerte, 0);
}

TEST_F(ChiChiede, ALocalFileThatIsNotOursToCompleteIsLeftAlone) {
  const auto riga = messaggio(false, ref);
  // Longer than the sealed copy, its last piece damaged so that one is missing.
  Bytes troppo = sigillato;
  troppo[troppo.size() - 5] ^= 1;
  troppo.push_back(0);
  Bytes niente_si_apre(pezzo(0).size(), 0x42);
  for (const auto* contenuto : {&troppo, &niente_si_apre}) {
    remove_media_file(engine().media, ref.id);
    ASSERT_TRUE(write_media_at(engine().media, ref.id, 0, *contenuto));
    EXPECT_EQ(request_direct_file(*client, riga).outcome, kNienteDaFare);
    EXPECT_EQ(locale().size(), std::min(contenuto->size(), sigillato.size() + 1));
  }
  // Another message names the same id with another reference.
  auto altro = ref;
  altro.filename = "altro.bin";
  messaggio(false, altro);
  remove_media_file(engine().media, ref.id);
  ASSERT_TRUE(write_media_at(engine().media, ref.id, 0, pezzo(0)));
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 1, 0, 0, kNienteDaFare}));
  EXPECT_EQ(chi_ha->offerte, 0);
}

// Bea's device is an engine of its own: it sent ada the attachment and holds its sealed copy.
struct DueMotori : ChiChiede {
  explicit DueMotori(ClientConfig config_del_mittente = con_i_file_diretti())
      : ChiChiede(std::chrono::seconds(5)), mittente(apri(std::move(config_del_mittente))) {
    test_engine(mittente).media = del_mittente;
    test_engine(mittente).porta_di_invio = std::make_shared<Inoltra>(engine(), bea.address, dispositivo);
    engine().porta_di_invio = std::make_shared<Inoltra>(test_engine(mittente), ada_da_bea.address, Uuid::random());
  }
  // Bea's row that sent it to `a` a moment ago: an older one is left to the service.
  void mandato(const protocol::Contact& a) {
    store::NewMessage m;
    m.peer = a.address;
    m.outgoing = true;
    m.at_ms = static_cast<std::int64_t>(test_engine(mittente).orologio->unix_ms());
    m.state = "inviato";
    m.uid = Uuid::random().text();
    m.attachment = ref;
    ASSERT_TRUE(store::store_message(*test_engine(mittente).store.lock(), m, {}, 1));
  }

  Client mittente;
  protocol::Contact ada_da_bea = contatto_salvato(test_engine(mittente), "ada", 21, 1);
  protocol::Contact altra = contatto_salvato(test_engine(mittente), "cleo", 31, 1);
};

TEST_F(DueMotori, TheHolderAnswersTheOfferAndServesEveryPiece) {
  mandato(ada_da_bea);
  const auto scelto = cartella.path / "scelto.bin";
  auto salvato = save_attachment_to_path(*client, messaggio(false, ref), scelto);
  ASSERT_TRUE(salvato) << error_text(salvato.error());
  EXPECT_EQ(salvato->diretto, (DirectFetchReport{3, 0, 3, 0, kFinito}));
  EXPECT_EQ(locale(), sigillato);
  std::ifstream letto(scelto, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(letto), {}), dati);
}

TEST_F(DueMotori, TheHolderServesNoAttachmentItDidNotSendToTheAsker) {
  mandato(altra);
  EXPECT_EQ(request_direct_file(*client, messaggio(false, ref)), (DirectFetchReport{3, 0, 0, 0, kNessunaRisposta}));
  EXPECT_TRUE(locale().empty());
}

// Bea's engine waits long for a quiet peer, and takes each of ada's offers whenever it comes: only
// the test ends the exchange it holds open.
struct DueMotoriInAttesa : DueMotori {
  DueMotoriInAttesa() : DueMotori(paziente()) {}
  static ClientConfig paziente() {
    ClientConfig config = con_i_file_diretti();
    config.file_diretti.silenzio_massimo = std::chrono::minutes(10);
    config.file_diretti.intervallo_offerte = std::chrono::milliseconds(0);
    return config;
  }

  // An offer from ada's address played by hand, answered by bea's engine through ada's engine as
  // one of its own; the channel opened, then left without a request.
  std::optional<CanaleFileDiretto> hold_an_exchange() {
    auto canale = CanaleFileDiretto::open_channel_context(kLoopback);
    if (!canale || !canale->add_host_candidate()) return std::nullopt;
    const auto offerta = canale->create_offer_channel();
    if (!offerta) return std::nullopt;
    const std::string sessione = random_hex_id();
    auto attesa = std::make_shared<OffertaInAttesa>();
    attesa->peer = bea.address;
    attesa->dispositivi = {dispositivo};
    engine().diretto.lock()->offerte.emplace(sessione, attesa);
    on_file_diretto_signal(test_engine(mittente), ada_da_bea.address, Uuid::random(),
                           {sessione, protocol::FileDiretto::Passo::Offerta, ref.id, *offerta, canale->fingerprint()});
    std::optional<protocol::FileDiretto> risposta;
    {
      std::unique_lock lock(attesa->mutex);
      attesa->arrivata.wait_for(lock, std::chrono::seconds(60), [&] { return attesa->risposta.has_value(); });
      risposta = attesa->risposta;
    }
    if (!risposta) return std::nullopt;
    const auto presa = check_remote_description(risposta->sdp, risposta->impronta, canale->local_address());
    if (!presa || !canale->apply_remote_answer(*presa)) return std::nullopt;
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!canale->open_now() && !canale->finished() && std::chrono::steady_clock::now() < fine) {
      canale->pump_channel();
    }
    if (!canale->open_now()) return std::nullopt;
    return std::move(*canale);
  }
  // The goodbye, and the channel pumped until bea's end closes it.
  static void end_exchange(CanaleFileDiretto& canale) {
    ASSERT_TRUE(canale.send_on_channel(exchange_end()));
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!canale.finished() && std::chrono::steady_clock::now() < fine) canale.pump_channel();
    canale.close();
  }
  std::vector<CoppiaInServizio> served_to_ada() const {
    return {{protocol::address_to_text(ada_da_bea.address), ref.id}};
  }
};

TEST_F(DueMotoriInAttesa, ASecondOfferOfAPeerBeingServedGoesUnansweredUntilTheFirstExchangeEnds) {
  mandato(ada_da_bea);
  const auto riga = messaggio(false, ref);
  auto tenuto = hold_an_exchange();
  ASSERT_TRUE(tenuto);
  EXPECT_EQ(serving_now_of(test_engine(mittente)), served_to_ada());
  // Dropped without a word, and without spending one of ada's serves: the saver hears nothing
  // and, its wait over, leaves the file to the service.
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 0, 0, 0, kNessunaRisposta}));
  EXPECT_EQ(test_engine(mittente).diretto.lock()->serviti.size(), 1U);
  EXPECT_EQ(serving_now_of(test_engine(mittente)), served_to_ada());
  EXPECT_TRUE(locale().empty());

  end_exchange(*tenuto);
  join_serving_threads(test_engine(mittente));
  EXPECT_TRUE(serving_now_of(test_engine(mittente)).empty());
  EXPECT_EQ(request_direct_file(*client, riga), (DirectFetchReport{3, 0, 3, 0, kFinito}));
  EXPECT_EQ(locale(), sigillato);
  join_serving_threads(test_engine(mittente));
  EXPECT_TRUE(serving_now_of(test_engine(mittente)).empty());
  EXPECT_EQ(test_engine(mittente).diretto.lock()->serviti.size(), 2U);
}

// The descriptions of the direct-file signals that go through, noted before they are handed on.
class Descrizioni final : public PortaDiInvio {
 public:
  explicit Descrizioni(std::shared_ptr<PortaDiInvio> poi) : poi_(std::move(poi)) {}
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest request) override {
    if (const auto* s = std::get_if<protocol::FileDiretto>(&request.body.value)) {
      std::lock_guard lock(mutex_);
      sdp_.push_back(s->sdp);
    }
    co_return co_await poi_->send(engine, std::move(request));
  }
  std::vector<std::string> sdp() {
    std::lock_guard lock(mutex_);
    return sdp_;
  }

 private:
  std::shared_ptr<PortaDiInvio> poi_;
  std::mutex mutex_;
  std::vector<std::string> sdp_;
};

TEST_F(DueMotori, WithTheServiceStunServerBothSidesNameTheAddressSeenAndThePiecesStillCome) {
  servizio::ServerTurn turn;
  const std::vector<std::string> urls{"stun:127.0.0.1:" + std::to_string(turn.porta())};
  set_stun_servers(engine(), urls);
  set_stun_servers(test_engine(mittente), urls);
  auto offerte = std::make_shared<Descrizioni>(engine().porta_di_invio);
  auto risposte = std::make_shared<Descrizioni>(test_engine(mittente).porta_di_invio);
  engine().porta_di_invio = offerte;
  test_engine(mittente).porta_di_invio = risposte;
  mandato(ada_da_bea);
  EXPECT_EQ(request_direct_file(*client, messaggio(false, ref)), (DirectFetchReport{3, 0, 3, 0, kFinito}));
  EXPECT_EQ(locale(), sigillato);
  ASSERT_EQ(offerte->sdp().size(), 1U);
  EXPECT_TRUE(has_server_reflexive_candidate(offerte->sdp()[0]));
  ASSERT_EQ(risposte->sdp().size(), 1U);
  EXPECT_TRUE(has_server_reflexive_candidate(risposte->sdp()[0]));
  EXPECT_EQ(direct_file_statistics(engine()).offerte_con_riflesso, 1U);
}

TEST(ChiChiedeSpento, DirectFilesOffOrDirectTrafficBarredAskNobody) {
  {
    Client client = apri(config_di_prova());
    EXPECT_EQ(request_direct_file(client, 1), (DirectFetchReport{0, 0, 0, 0, kSpento}));
  }
  Client client = apri(con_i_file_diretti());
  ASSERT_TRUE(write_passa_dal_server(client, true));
  auto ref = protocol::AttachmentRef{};
  ref.id = Uuid::random().text();
  ref.size = 5 * kMinimoPerIlDiretto;
  const auto bea = contatto_salvato(test_engine(client), "bea", 9, 1);
  store::NewMessage m;
  m.peer = bea.address;
  m.state = "ricevuto";
  m.uid = Uuid::random().text();
  m.attachment = ref;
  auto riga = store::store_message(*test_engine(client).store.lock(), m, {}, 1);
  ASSERT_TRUE(riga);
  EXPECT_EQ(request_direct_file(client, *riga).outcome, kSoloServizio);
}

}  // namespace
}  // namespace qv::client::test
