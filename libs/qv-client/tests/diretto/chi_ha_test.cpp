// The holder's decision on a contact's offer, on a virtual clock: which offers it takes (it
// spends one of the peer's serves and starts an exchange) and which it drops without a word.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <mutex>

#include "../prova_client.hpp"
#include "diretto/canale_file.hpp"
#include "in_servizio_di_prova.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/protocol/messaggi/flusso.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kTreGiorniDiServizio = 259'200'000;

// The direct-file signals the holder sends, counted as they leave: its answers.
class RisposteContate final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    if (std::holds_alternative<protocol::FileDiretto>(request.body.value)) {
      std::lock_guard lock(mutex_);
      ++risposte_;
    }
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  int count() {
    std::lock_guard lock(mutex_);
    return risposte_;
  }

 private:
  std::mutex mutex_;
  int risposte_ = 0;
};

struct ChiHaMotore : testing::Test {
  ChiHaMotore() {
    engine().media = media_store_new(cartella.path / "media");
    engine().porta_di_invio = risposte;
  }
  static ClientConfig con_i_file_diretti() {
    ClientConfig config = config_di_prova();
    config.file_diretti_accesi = true;
    config.file_diretti.indirizzi = std::vector<std::string>{"127.0.0.1"};
    return config;
  }
  static ClientServices sul_orologio(std::shared_ptr<OrologioDiProva> orologio) {
    ClientServices services;
    services.orologio = std::move(orologio);
    return services;
  }
  Engine& engine() { return test_engine(client); }
  std::uint64_t now() const { return orologio->ms.load(); }

  // A contact of its own for each case: no interval, exchange or serve quota is shared.
  protocol::Contact peer(const std::function<void(protocol::Contact&)>& cambia = {}) {
    ++pari;
    auto c = contatto_salvato(engine(), fmt::format("pari{}", pari), static_cast<std::uint8_t>(pari % 200 + 10), now());
    if (cambia) {
      cambia(c);
      EXPECT_TRUE(store::put_contact(*engine().store.lock(), c, static_cast<std::int64_t>(now())));
    }
    return c;
  }
  // An attachment of `size` bytes sealed in pieces of a mebibyte, sent to `a` at `at_ms`, whose
  // local copy is `manca` bytes short of whole.
  protocol::AttachmentRef sent(const protocol::Contact& a, std::uint64_t size, std::uint64_t at_ms,
                               std::uint64_t manca = 0) {
    protocol::AttachmentRef ref;
    ref.id = Uuid::random().text();
    ref.key = std::string(64, 'a');
    ref.size = size;
    ref.filename = "f.bin";
    ref.mime = "application/octet-stream";
    ref.pezzo = protocol::kStreamChunkSize;
    const auto sigillato = protocol::stream_sealed_size(size, protocol::kStreamChunkSize);
    EXPECT_TRUE(sigillato);
    EXPECT_TRUE(write_media_at(engine().media, ref.id, 0, Bytes(sigillato.value_or(0) - manca, 0)));
    store::NewMessage m;
    m.peer = a.address;
    m.outgoing = true;
    m.at_ms = static_cast<std::int64_t>(at_ms);
    m.state = "inviato";
    m.uid = Uuid::random().text();
    m.attachment = ref;
    EXPECT_TRUE(store::store_message(*engine().store.lock(), m, {}, 1));
    return ref;
  }
  // Whether the offer was taken: one of the peer's serves spent and an exchange started. The
  // description is none that the serving thread takes, so the exchange ends at once.
  bool offer(const protocol::Contact& da, const std::string& allegato) {
    const auto serviti = engine().diretto.lock()->serviti.size();
    on_file_diretto_signal(engine(), da.address, Uuid::random(),
                           {random_hex_id(), protocol::FileDiretto::Passo::Offerta, allegato, "v=0", "sha-256"});
    const bool presa = engine().diretto.lock()->serviti.size() > serviti;
    join_serving_threads(engine());
    EXPECT_TRUE(serving_now_of(engine()).empty());
    return presa;
  }

  TemporaryFolder cartella;
  std::shared_ptr<OrologioDiProva> orologio = std::make_shared<OrologioDiProva>();
  Client client = apri(con_i_file_diretti(), sul_orologio(orologio));
  std::shared_ptr<RisposteContate> risposte = std::make_shared<RisposteContate>();
  int pari = 0;
};

constexpr std::uint64_t kGrandeDaServire = 3 * protocol::kStreamChunkSize;

TEST_F(ChiHaMotore, AnOfferIsTakenOnlyForARecentLargeWholeCopyInAChatNobodyPaused) {
  struct Caso {
    const char* nome;
    std::uint64_t size = kGrandeDaServire;
    // Sent this long ago; negative, in the future.
    std::int64_t eta = 1'000;
    std::uint64_t manca = 0;
    std::function<void(protocol::Contact&)> contatto = {};
    bool presa = true;
  };
  const std::uint64_t t = now();
  const std::vector<Caso> casi{
      {.nome = "a large file sent a moment ago"},
      {.nome = "exactly a mebibyte", .size = 1'048'576, .presa = false},
      {.nome = "a byte more than a mebibyte", .size = 1'048'577},
      {.nome = "sent just under three days ago", .eta = static_cast<std::int64_t>(kTreGiorniDiServizio) - 1},
      {.nome = "sent three days ago", .eta = static_cast<std::int64_t>(kTreGiorniDiServizio), .presa = false},
      // Sent while the clock ran ahead: its age is unknown, so it is not taken for recent.
      {.nome = "dated in the future", .eta = -3'600'000, .presa = false},
      {.nome = "a local copy a byte short", .manca = 1, .presa = false},
      {.nome = "paused by us until later",
       .contatto = [t](protocol::Contact& c) { c.pausa_fino_ms = t + 1; },
       .presa = false},
      {.nome = "paused by them until later",
       .contatto = [t](protocol::Contact& c) { c.sua_pausa_fino_ms = t + 1; },
       .presa = false},
      {.nome = "pauses that end now",
       .contatto = [t](protocol::Contact& c) { c.pausa_fino_ms = c.sua_pausa_fino_ms = t; }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto a = peer(c.contatto);
    const auto ref = sent(a, c.size, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) - c.eta), c.manca);
    EXPECT_EQ(offer(a, ref.id), c.presa);
  }
  // Every offer passed the rate test, taken or not: each peer is remembered.
  EXPECT_EQ(peers_remembered(engine()), casi.size());
}

TEST_F(ChiHaMotore, APeersSecondOfferWithinTheIntervalIsDroppedEvenWhenTheFirstWasRefusedLater) {
  const auto bea = peer();
  const auto ref = sent(bea, kGrandeDaServire, now());
  // Refused once past the rate test: nothing of this id went to bea.
  EXPECT_FALSE(offer(bea, Uuid::random().text()));
  orologio->ms += 59'999;
  EXPECT_FALSE(offer(bea, ref.id));
  // The drop started no interval of its own.
  orologio->ms += 1;
  EXPECT_TRUE(offer(bea, ref.id));
  orologio->ms += 59'999;
  EXPECT_FALSE(offer(bea, ref.id));
  EXPECT_EQ(engine().diretto.lock()->serviti.size(), 1U);
}

TEST_F(ChiHaMotore, With256PeersWithinTheirIntervalsANewPeersOfferIsDropped) {
  for (std::size_t i = 0; i < kPariRicordati; ++i) EXPECT_FALSE(offer(peer(), Uuid::random().text()));
  ASSERT_EQ(peers_remembered(engine()), kPariRicordati);
  const auto nuovo = peer();
  const auto ref = sent(nuovo, kGrandeDaServire, now());
  orologio->ms += 59'999;
  EXPECT_FALSE(offer(nuovo, ref.id));
  // Once their intervals are over, the others are forgotten to make room.
  orologio->ms += 1;
  EXPECT_TRUE(offer(nuovo, ref.id));
  EXPECT_EQ(peers_remembered(engine()), 1U);
}

const canale::Indirizzo kLoopbackDelPari = *canale::Indirizzo::from_ip_text("127.0.0.1", 0);

TEST_F(ChiHaMotore, AnOfferTakenAfterTheCloseBeganEndsWithoutAnAnswer) {
  const auto bea = peer();
  const auto ref = sent(bea, kGrandeDaServire, now());
  auto canale = CanaleFileDiretto::open_channel_context(kLoopbackDelPari);
  ASSERT_TRUE(canale && canale->add_host_candidate());
  const auto descrizione = canale->create_offer_channel();
  ASSERT_TRUE(descrizione);
  stop_direct_transfers(engine());
  const auto serviti = engine().diretto.lock()->serviti.size();
  on_file_diretto_signal(engine(), bea.address, Uuid::random(),
                         {random_hex_id(), protocol::FileDiretto::Passo::Offerta, ref.id, *descrizione,
                             canale->fingerprint()});
  ASSERT_EQ(engine().diretto.lock()->serviti.size(), serviti + 1);
  // Asked to stop as it started: it ends before it answers, not at the channel's silence.
  join_serving_threads(engine());
  EXPECT_EQ(risposte->count(), 0);
  EXPECT_TRUE(serving_now_of(engine()).empty());
  canale->close();
}

}  // namespace
}  // namespace qv::client::test
