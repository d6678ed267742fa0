// The exchange of an attachment's pieces against independent stacks from npm (node-datachannel,
// @roamhq/wrtc): our channel offers to the peer and fetches what it serves, or answers its
// offer and serves what it asks for; and our holder ends the exchange on a peer's bad request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "../prova_client.hpp"
#include "diretto/pezzi.hpp"
#include "file_sigillato_di_prova.hpp"
#include "in_servizio_di_prova.hpp"
#include "qv/client/diretto/file_diretti.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

const canale::Indirizzo kLoopback = *canale::Indirizzo::from_ip_text("127.0.0.1", 0);
constexpr std::string_view kId = "allegato-in-prova";

// The node peer with its stdin and stdout on pipes.
class PariFile {
 public:
  explicit PariFile(std::vector<std::string> argomenti) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    argomenti.insert(argomenti.begin(), {QV_NODE, QV_PARI_FILE});
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execv(QV_NODE, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    scrivi_ = in[1];
    leggi_ = out[0];
  }
  ~PariFile() {
    close(scrivi_);
    close(leggi_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  PariFile(const PariFile&) = delete;
  PariFile& operator=(const PariFile&) = delete;

  void send(const nlohmann::json& j) {
    const auto line = j.dump() + "\n";
    ASSERT_EQ(write(scrivi_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The first line that holds `key`, once it comes; none after 30 s. `meanwhile` runs between
  // reads, for a channel that must go on being pumped while the peer gets there.
  std::optional<nlohmann::json> line_with(const char* key, const std::function<void()>& meanwhile = {}) {
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < fine) {
      for (std::size_t end = resto_.find('\n'); end != std::string::npos; end = resto_.find('\n')) {
        auto riga = nlohmann::json::parse(resto_.substr(0, end));
        resto_.erase(0, end + 1);
        if (riga.contains(key)) return riga;
      }
      if (meanwhile) meanwhile();
      pollfd fd{leggi_, POLLIN, 0};
      if (poll(&fd, 1, meanwhile ? 0 : 100) <= 0) continue;
      char buffer[65536];
      const auto n = read(leggi_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      resto_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int scrivi_ = -1;
  int leggi_ = -1;
  std::string resto_;
};

// The peer's own addresses on other interfaces are left out: tests stay on 127.0.0.1.
std::string loopback_only(const std::string& sdp) {
  std::string out;
  std::size_t start = 0;
  while (start < sdp.size()) {
    const auto end = sdp.find('\n', start);
    const auto line = sdp.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (!line.starts_with("a=candidate:") || line.find(" 127.0.0.1 ") != std::string::npos) out += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The peer's description as our channel takes it, checked against its own fingerprint.
std::optional<std::string> taken(const nlohmann::json& riga, const CanaleFileDiretto& noi) {
  if (!riga.contains("sdp")) return std::nullopt;
  const std::string sdp = loopback_only(riga["sdp"].get<std::string>());
  const auto impronta = sdp_line_value(sdp, "a=fingerprint:sha-256 ");
  if (!impronta) return std::nullopt;
  return check_remote_description(sdp, *impronta, noi.local_address());
}

struct PariDiverso : testing::TestWithParam<const char*> {
  void SetUp() override {
    if (std::string_view(QV_NODE).empty()) GTEST_SKIP() << "node not found";
  }
  PariDiverso() {
    auto file = file_sigillato(std::string(kId));
    sigillato = std::move(file.sigillato);
    ref = std::move(file.ref);
    EXPECT_TRUE(write_media_at(nostra, kId, 0, sigillato));
    std::ofstream(copia_del_pari, std::ios::binary)
        .write(reinterpret_cast<const char*>(sigillato.data()), static_cast<std::streamsize>(sigillato.size()));
    impostazioni.silenzio_massimo = std::chrono::seconds(5);
  }
  PianoDeiPezzi piano() const { return *piece_plan_of(ref, *ref.pezzo); }
  static std::optional<CanaleFileDiretto> canale() {
    auto c = CanaleFileDiretto::open_channel_context(kLoopback);
    EXPECT_TRUE(c);
    if (!c) return std::nullopt;
    EXPECT_TRUE(c->add_host_candidate());
    return std::move(*c);
  }
  // Our offer to the peer, and its answer taken once it came.
  bool offer(PariFile& pari, CanaleFileDiretto& noi) {
    const auto offerta = noi.create_offer_channel();
    if (!offerta) return false;
    pari.send({{"sdp", *offerta}, {"tipo", "offer"}});
    const auto risposta = pari.line_with("sdp");
    const auto presa = risposta ? taken(*risposta, noi) : std::nullopt;
    return presa && noi.apply_remote_answer(*presa).has_value();
  }
  // Our answer to the peer's offer, once it came; the channel then serves.
  bool answer(PariFile& pari, CanaleFileDiretto& noi) {
    const auto offerta = pari.line_with("sdp");
    const auto presa = offerta ? taken(*offerta, noi) : std::nullopt;
    if (!presa) return false;
    const auto risposta = noi.answer_offer(*presa);
    if (!risposta) return false;
    pari.send({{"sdp", *risposta}, {"tipo", "answer"}});
    return true;
  }

  TemporaryFolder cartella;
  MediaStore nostra = media_store_new(cartella.path / "nostra");
  std::filesystem::path copia_del_pari = cartella.path / "del-pari.bin";
  ImpostazioniFileDiretti impostazioni;
  OrologioDiProva orologio;
  Bytes sigillato;
  protocol::AttachmentRef ref;
};

TEST_P(PariDiverso, WeOfferAndFetchEveryPieceThePeerServes) {
  auto noi = canale();
  ASSERT_TRUE(noi);
  remove_media_file(nostra, kId);
  PariFile pari({GetParam(), "risponde", "serve", copia_del_pari.string()});
  ASSERT_TRUE(offer(pari, *noi));
  // Our requests go only to a peer that listens: a stack may lose what comes before that.
  ASSERT_TRUE(pari.line_with("pronto", [&] { noi->pump_channel(); }));
  ConteggioPezzi conteggio;
  EXPECT_EQ(download_missing_pieces(*noi, nostra, kId, piano(), {0, 1, 2}, impostazioni, conteggio),
            EsitoScaricamento::completo);
  EXPECT_EQ(conteggio, (ConteggioPezzi{3, 0}));
  EXPECT_EQ(read_media_at(nostra, kId, 0, sigillato.size() + 1), sigillato);
  EXPECT_TRUE(noi->send_on_channel(exchange_end()));
  for (int i = 0; i < 10 && !noi->finished(); ++i) noi->pump_channel();
  noi->close();
}

TEST_P(PariDiverso, WeAnswerAndServeEveryPieceThePeerAsksFor) {
  auto noi = canale();
  ASSERT_TRUE(noi);
  const auto salvato = cartella.path / "salvato.bin";
  PariFile pari({GetParam(), "offre", "salva", salvato.string(), std::to_string(sigillato.size())});
  ASSERT_TRUE(answer(pari, *noi));
  // The goodbye ends it, as any message that is no request.
  EXPECT_EQ(serve_pieces(*noi, nostra, kId, piano(), impostazioni, std::nullopt, orologio),
            FineDelServizio::richiesta_non_valida);
  noi->close();
  ASSERT_TRUE(pari.line_with("salvato"));
  std::ifstream letto(salvato, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(letto), {}), sigillato);
}

struct RichiestaOstile {
  const char* nome;
  std::string messaggi;
  FineDelServizio fine;
  // What may end it instead, where the peer's timing decides which check comes first.
  std::optional<FineDelServizio> o_anche = std::nullopt;
};

std::vector<RichiestaOstile> hostile_requests() {
  // Sent at once, the requests usually find the first piece still going out: past eight waiting,
  // the holder stops before any piece is asked a third time. A holder quick enough to have sent
  // the pieces before the ninth comes meets the third ask first; which of the two comes first is
  // the peer's timing, and the count of waiting requests alone is proven against our own peer.
  std::vector<std::string> in_fila;
  for (std::uint64_t i = 0; i < 10; ++i) in_fila.push_back(to_hex(piece_request(i % 3)));
  return {
      {"ten bytes", to_hex(piece_request(1)) + "00", FineDelServizio::richiesta_non_valida},
      {"more than eight waiting", fmt::format("{}", fmt::join(in_fila, ",")), FineDelServizio::troppe_richieste,
       FineDelServizio::richiesto_ancora},
      {"kind 2", "02" + to_hex(piece_request(1)).substr(2), FineDelServizio::richiesta_non_valida},
      {"index = piece count", to_hex(piece_request(3)), FineDelServizio::richiesta_non_valida},
      {"a third time", fmt::format("{0},{0},{0}", to_hex(piece_request(2))), FineDelServizio::richiesto_ancora},
      // Not a request either: waiting for the peer's silence would only hold the channel.
      {"text", "t:" + to_hex(piece_request(1)), FineDelServizio::chiuso},
  };
}

TEST_P(PariDiverso, OurHolderEndsTheExchangeAtThePeersBadRequest) {
  for (const auto& c : hostile_requests()) {
    SCOPED_TRACE(c.nome);
    auto noi = canale();
    ASSERT_TRUE(noi);
    PariFile pari({GetParam(), "offre", "manda", c.messaggi});
    ASSERT_TRUE(answer(pari, *noi));
    const auto fine = serve_pieces(*noi, nostra, kId, piano(), impostazioni, std::nullopt, orologio);
    EXPECT_TRUE(fine == c.fine || fine == c.o_anche) << "ended with " << static_cast<int>(fine);
    noi->close();
  }
}

// The answers an engine sends to offers, as they leave.
class Risposte final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine&, SendRequest request) override {
    if (const auto* s = std::get_if<protocol::FileDiretto>(&request.body.value)) {
      std::lock_guard lock(mutex_);
      risposte_.push_back(*s);
      arrivata_.notify_all();
    }
    co_return std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  // The next one, once it left; none after 60 s.
  std::optional<protocol::FileDiretto> next() {
    std::unique_lock lock(mutex_);
    if (!arrivata_.wait_for(lock, std::chrono::seconds(60), [&] { return !risposte_.empty(); })) return std::nullopt;
    auto risposta = std::move(risposte_.front());
    risposte_.pop_front();
    return risposta;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrivata_;
  std::deque<protocol::FileDiretto> risposte_;
};

// Our engine holds the sealed copy it sent to each peer of the cases and answers their offers.
struct PariDiversoAlMotore : PariDiverso {
  PariDiversoAlMotore() {
    engine().media = nostra;
    engine().porta_di_invio = risposte;
  }
  static ClientConfig con_i_file_diretti() {
    ClientConfig config = config_di_prova();
    config.file_diretti_accesi = true;
    config.file_diretti.indirizzi = std::vector<std::string>{"127.0.0.1"};
    // Only the peer's messages end these exchanges.
    config.file_diretti.silenzio_massimo = std::chrono::minutes(10);
    return config;
  }
  Engine& engine() { return test_engine(client); }
  // A contact of its own, to which the engine sent the attachment a moment ago: no interval,
  // exchange or serve quota is shared.
  protocol::Contact peer_sent_to(std::uint8_t n) {
    auto contatto = contatto_salvato(engine(), fmt::format("pari{}", n), n, 1);
    store::NewMessage m;
    m.peer = contatto.address;
    m.outgoing = true;
    m.at_ms = static_cast<std::int64_t>(engine().orologio->unix_ms());
    m.state = "inviato";
    m.uid = Uuid::random().text();
    m.attachment = ref;
    EXPECT_TRUE(store::store_message(*engine().store.lock(), m, {}, 1));
    return contatto;
  }

  Client client = apri(con_i_file_diretti());
  std::shared_ptr<Risposte> risposte = std::make_shared<Risposte>();
};

TEST_P(PariDiversoAlMotore, OurEngineFreesThePeersPlaceWhenItsBadRequestEndsTheExchange) {
  const auto casi = hostile_requests();
  for (std::size_t i = 0; i < casi.size(); ++i) {
    const auto& c = casi[i];
    SCOPED_TRACE(c.nome);
    const auto pari_del_caso = peer_sent_to(static_cast<std::uint8_t>(10 + 2 * i));
    PariFile pari({GetParam(), "offre", "manda", c.messaggi});
    const auto offerta = pari.line_with("sdp");
    ASSERT_TRUE(offerta);
    const std::string sdp = loopback_only((*offerta)["sdp"].get<std::string>());
    const auto impronta = sdp_line_value(sdp, "a=fingerprint:sha-256 ");
    ASSERT_TRUE(impronta);
    on_file_diretto_signal(engine(), pari_del_caso.address, Uuid::random(),
                           {random_hex_id(), protocol::FileDiretto::Passo::Offerta, std::string(kId), sdp, *impronta});
    const auto risposta = risposte->next();
    ASSERT_TRUE(risposta);
    // Its place is taken from before the answer until the exchange ends.
    EXPECT_EQ(serving_now_of(engine()),
              (std::vector<CoppiaInServizio>{{protocol::address_to_text(pari_del_caso.address), std::string(kId)}}));
    pari.send({{"sdp", risposta->sdp}, {"tipo", "answer"}});
    join_serving_threads(engine());
    EXPECT_TRUE(serving_now_of(engine()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Librerie, PariDiversoAlMotore, testing::Values("ndc", "wrtc"));

TEST_P(PariDiverso, OurSaverEndsTheExchangeAtThePeersBadDataAndKeepsNothingOfIt) {
  const Bytes pieno(kDatiPerMessaggio, 7);
  struct Caso {
    const char* nome;
    std::string messaggi;
    std::deque<std::uint64_t> chiesti;
  };
  const std::vector<Caso> casi{
      {"data for the second piece", to_hex(piece_data(1, 0, pieno)), {0, 1, 2}},
      {"a wrong offset", to_hex(piece_data(0, kDatiPerMessaggio, pieno)), {0, 1, 2}},
      {"a wrong length", to_hex(piece_data(0, 0, Bytes(100, 7))), {0, 1, 2}},
      {"data for a piece not asked for", to_hex(piece_data(2, 0, pieno)), {0, 1}},
      {"text", "t:" + to_hex(piece_data(0, 0, Bytes(100, 7))), {0, 1, 2}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    remove_media_file(nostra, kId);
    auto noi = canale();
    ASSERT_TRUE(noi);
    PariFile pari({GetParam(), "risponde", "manda", c.messaggi});
    ASSERT_TRUE(offer(pari, *noi));
    ConteggioPezzi conteggio;
    EXPECT_EQ(download_missing_pieces(*noi, nostra, kId, piano(), c.chiesti, impostazioni, conteggio),
              EsitoScaricamento::interrotto);
    EXPECT_EQ(conteggio, (ConteggioPezzi{0, 0}));
    EXPECT_EQ(media_file_len(nostra, kId), 0U);
    noi->close();
  }
}

INSTANTIATE_TEST_SUITE_P(Librerie, PariDiverso, testing::Values("ndc", "wrtc"));

}  // namespace
}  // namespace qv::client::test
