// Our connection against independent stacks from npm (node-datachannel, @roamhq/wrtc):
// descriptions through a pipe, datagrams over a real UDP socket on 127.0.0.1 that the test
// reads and feeds to our stack.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "qv/canale/connessione.hpp"

namespace qv::canale {
namespace {

constexpr std::size_t kPezzoInterop = 61440;

Istante adesso() {
  return std::chrono::duration_cast<Istante>(std::chrono::steady_clock::now().time_since_epoch());
}

Bytes pattern_of(std::size_t n, unsigned mul, unsigned add) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * mul + add) & 255);
  return out;
}

// The node peer with its stdin and stdout on pipes.
class PariNode {
 public:
  PariNode(const char* libreria, const char* ruolo) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(QV_NODE, QV_NODE, QV_CANALE_PEER, libreria, ruolo, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    scrivi_ = in[1];
    leggi_ = out[0];
    fcntl(leggi_, F_SETFL, O_NONBLOCK);
  }
  ~PariNode() {
    close(scrivi_);
    close(leggi_);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  PariNode(const PariNode&) = delete;
  PariNode& operator=(const PariNode&) = delete;

  void send(const nlohmann::json& j) {
    auto line = j.dump() + "\n";
    ASSERT_EQ(write(scrivi_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  int fd() const { return leggi_; }
  // The complete lines read so far.
  std::vector<nlohmann::json> lines() {
    char buffer[65536];
    for (;;) {
      auto n = read(leggi_, buffer, sizeof buffer);
      if (n <= 0) break;
      resto_.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<nlohmann::json> out;
    for (auto end = resto_.find('\n'); end != std::string::npos; end = resto_.find('\n')) {
      out.push_back(nlohmann::json::parse(resto_.substr(0, end)));
      resto_.erase(0, end + 1);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int scrivi_ = -1;
  int leggi_ = -1;
  std::string resto_;
};

// Our side: a UDP socket on 127.0.0.1 and the connection fed from it.
class NostroCapo {
 public:
  NostroCapo() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    indirizzo = *Indirizzo::from_sockaddr(reinterpret_cast<sockaddr*>(&a));
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    auto c = Connessione::create(adesso());
    EXPECT_TRUE(c);
    connessione.emplace(std::move(*c));
    EXPECT_TRUE(connessione->add_local_candidate(Candidato::make(TipoCandidato::host, indirizzo)));
  }
  ~NostroCapo() { close(fd_); }

  // One turn: what arrived in, timers, what is ready out.
  void pump(PariNode& pari) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {pari.fd(), POLLIN, 0}};
    poll(fds, 2, 5);
    Bytes buffer(2048);
    for (;;) {
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      auto n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) break;
      auto source = Indirizzo::from_sockaddr(reinterpret_cast<sockaddr*>(&from));
      if (source) connessione->receive(ByteView(buffer.data(), static_cast<std::size_t>(n)), *source, adesso());
    }
    auto now = adesso();
    if (auto t = connessione->next_timeout(); t && *t <= now) connessione->handle_timeout(now);
    for (auto& e : connessione->take_events()) {
      if (auto* open = std::get_if<evento::CanaleAperto>(&e)) canale = open->canale;
      if (auto* s = std::get_if<evento::Stato>(&e); s && s->stato == StatoConnessione::fallita) fallita = true;
    }
    for (auto& m : connessione->take_messages()) messaggi.push_back(std::move(m));
    for (auto& d : connessione->take_datagrams()) {
      sockaddr_storage to{};
      auto len = d.destinazione.to_sockaddr(to);
      sendto(fd_, d.dati.data(), d.dati.size(), 0, reinterpret_cast<sockaddr*>(&to), len);
    }
    for (auto& line : pari.lines()) righe.push_back(std::move(line));
  }

  bool run_until(PariNode& pari, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (fallita || std::chrono::steady_clock::now() > deadline) return false;
      pump(pari);
    }
    return true;
  }

  std::optional<nlohmann::json> line_with(const char* key) const {
    for (const auto& r : righe)
      if (r.contains(key)) return r;
    return std::nullopt;
  }

  Indirizzo indirizzo;
  std::optional<Connessione> connessione;
  std::optional<CanaleId> canale;
  std::vector<Messaggio> messaggi;
  std::vector<nlohmann::json> righe;
  bool fallita = false;

 private:
  int fd_ = -1;
};

// The peer's own addresses on other interfaces are left out: tests stay on 127.0.0.1.
std::string loopback_only(const std::string& sdp) {
  std::string out;
  std::size_t start = 0;
  while (start < sdp.size()) {
    auto end = sdp.find('\n', start);
    auto line = sdp.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (!line.starts_with("a=candidate:") || line.find(" 127.0.0.1 ") != std::string::npos) out += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

struct CasoInterop {
  const char* libreria;
  bool noi_offriamo;
};

class Interop : public ::testing::TestWithParam<CasoInterop> {};

TEST_P(Interop, ChannelCarriesPiecesBothWays) {
  const auto& caso = GetParam();
  PariNode pari(caso.libreria, caso.noi_offriamo ? "risponde" : "offre");
  NostroCapo noi;
  if (caso.noi_offriamo) {
    auto id = noi.connessione->create_data_channel("morvane-file/1");
    ASSERT_TRUE(id);
    auto offer = noi.connessione->create_offer();
    ASSERT_TRUE(offer);
    pari.send({{"sdp", *offer}, {"tipo", "offer"}});
    ASSERT_TRUE(noi.run_until(pari, [&] { return noi.line_with("sdp").has_value(); }));
    auto answer = loopback_only(noi.line_with("sdp")->at("sdp").get<std::string>());
    auto applied = noi.connessione->set_remote_description(TipoDescrizione::risposta, answer, adesso());
    ASSERT_TRUE(applied) << applied.error();
  } else {
    ASSERT_TRUE(noi.run_until(pari, [&] { return noi.line_with("sdp").has_value(); }));
    auto offer = loopback_only(noi.line_with("sdp")->at("sdp").get<std::string>());
    auto applied = noi.connessione->set_remote_description(TipoDescrizione::offerta, offer, adesso());
    ASSERT_TRUE(applied) << applied.error();
    auto answer = noi.connessione->create_answer();
    ASSERT_TRUE(answer);
    pari.send({{"sdp", *answer}, {"tipo", "answer"}});
  }

  // The peer's greeting and its own piece.
  ASSERT_TRUE(noi.run_until(pari, [&] { return noi.messaggi.size() >= 2; }));
  ASSERT_TRUE(noi.canale);
  EXPECT_EQ(noi.connessione->channel_label(*noi.canale), "morvane-file/1");
  EXPECT_EQ(noi.line_with("aperto")->at("aperto"), "morvane-file/1");
  EXPECT_FALSE(noi.messaggi[0].binario);
  EXPECT_EQ(as_text(noi.messaggi[0].dati), "pronto");
  EXPECT_TRUE(noi.messaggi[1].binario);
  EXPECT_EQ(noi.messaggi[1].dati, pattern_of(kPezzoInterop, 7, 3));

  // Our pieces come back as they went.
  constexpr unsigned kPezzi = 6;
  for (unsigned i = 0; i < kPezzi; ++i)
    ASSERT_TRUE(noi.connessione->send(*noi.canale, pattern_of(kPezzoInterop, 13, i), true, adesso()));
  ASSERT_TRUE(noi.connessione->send(*noi.canale, pattern_of(13, 1, 1), true, adesso()));
  ASSERT_TRUE(noi.run_until(pari, [&] { return noi.messaggi.size() >= 2 + kPezzi + 1; }));
  for (unsigned i = 0; i < kPezzi; ++i) EXPECT_EQ(noi.messaggi[2 + i].dati, pattern_of(kPezzoInterop, 13, i));
  EXPECT_EQ(noi.messaggi[2 + kPezzi].dati, pattern_of(13, 1, 1));

  ASSERT_TRUE(noi.connessione->send(*noi.canale, as_bytes("fine"), false, adesso()));
  EXPECT_TRUE(noi.run_until(pari, [&] { return noi.line_with("fine").has_value(); }));
  noi.connessione->close(adesso());
  noi.pump(pari);
}

INSTANTIATE_TEST_SUITE_P(Peers, Interop,
                         ::testing::Values(CasoInterop{"ndc", true}, CasoInterop{"ndc", false},
                                           CasoInterop{"wrtc", true}, CasoInterop{"wrtc", false}),
                         [](const auto& caso) {
                           return std::string(caso.param.libreria) +
                                  (caso.param.noi_offriamo ? "_noi_offriamo" : "_noi_rispondiamo");
                         });

}  // namespace
}  // namespace qv::canale
