/*
 * Starts a `turnserver` child process on a loopback port for the lifetime of a ServerTurn and
 * stops it afterwards. The constructor makes a temporary folder and a random secret, picks a port,
 * spawns the server, and returns only once a STUN probe gets a matching answer. The destructor
 * ends the process before it deletes the folder, which holds the log and the pid file.
 */
#include "qv/servizio/turn.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

extern char** environ;

namespace qv::servizio {
namespace {

using Orologio = std::chrono::steady_clock;
// Generous: the machine may be loaded by a whole build.
constexpr auto kAttesaDellAvvio = std::chrono::seconds(30);
constexpr auto kAttesaDellaFine = std::chrono::seconds(10);

// Owns one socket descriptor and closes it on destruction. Copying is disabled because two owners
// would close the same number twice. A failed socket() leaves -1, so callers check fd().
class Presa {
 public:
  explicit Presa(int tipo) : fd_(::socket(AF_INET, tipo | SOCK_CLOEXEC, 0)) {}
  ~Presa() {
    if (fd_ >= 0) ::close(fd_);
  }
  Presa(const Presa&) = delete;
  Presa& operator=(const Presa&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t porta) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Port 0 lets the kernel choose a free port. A socket that failed to open counts as not bound.
bool binds(const Presa& p, std::uint16_t porta) {
  const sockaddr_in a = loopback(porta);
  return p.fd() >= 0 && ::bind(p.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// A port free on 127.0.0.1 for UDP and TCP at once; the server takes it a moment later.
std::uint16_t free_port() {
  // UDP takes a port of the kernel's choice, say 40000, then TCP must bind 40000 too while UDP
  // still holds it. If TCP can't, both sockets close and another port is tried, up to 50 times.
  // Both are also closed on return, leaving the port to the server.
  for (int prova = 0; prova < 50; ++prova) {
    Presa udp(SOCK_DGRAM);
    if (!binds(udp, 0)) continue;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(udp.fd(), reinterpret_cast<sockaddr*>(&a), &n);
    const std::uint16_t porta = ntohs(a.sin_port);
    Presa tcp(SOCK_STREAM);
    if (binds(tcp, porta)) return porta;
  }
  throw std::runtime_error("nessuna porta libera per il server TURN");
}

// Doesn't block: waitpid gives 0 while the child runs. A true result also reaps the child, so a
// later call for the same pid gives false.
bool has_ended(pid_t pid) {
  int stato = 0;
  return ::waitpid(pid, &stato, WNOHANG) == pid;
}

}  // namespace

bool risponde_a_stun(std::uint16_t porta) {
  Presa udp(SOCK_DGRAM);
  if (udp.fd() < 0) return false;
  std::array<std::uint8_t, 20> richiesta{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  // The first eight bytes are fixed; the last twelve are random, and the reply must echo them, so
  // a stray datagram isn't taken for the answer.
  system_random().fill(std::span(richiesta).subspan(8));
  const sockaddr_in a = loopback(porta);
  if (::sendto(udp.fd(), richiesta.data(), richiesta.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0) {
    return false;
  }
  // Waiting up to 200 ms for the reply also paces the constructor's loop, which has no sleep of
  // its own.
  pollfd attesa{udp.fd(), POLLIN, 0};
  if (::poll(&attesa, 1, 200) != 1) return false;
  std::array<std::uint8_t, 512> risposta{};
  const auto letti = ::recv(udp.fd(), risposta.data(), risposta.size(), 0);
  return letti >= 20 && risposta[0] == 0x01 && risposta[1] == 0x01 &&
         std::memcmp(risposta.data() + 8, richiesta.data() + 8, 12) == 0;
}

ServerTurn::ServerTurn() {
  std::string modello = (std::filesystem::temp_directory_path() / "qv-turn-XXXXXX").string();
  // mkdtemp replaces the X's in place, so modello holds the real folder name afterwards.
  if (::mkdtemp(modello.data()) == nullptr) throw std::runtime_error("la cartella del server TURN non si crea");
  cartella_ = modello;
  registro_ = cartella_ / "turnserver.log";
  Key32 seme{};
  system_random().fill(seme);
  segreto_ = to_hex(seme);
  porta_ = free_port();

  std::vector<std::string> argomenti{
      "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
      fmt::format("--listening-port={}", porta_), "--use-auth-secret", "--static-auth-secret=" + segreto_,
      "--realm=morvane", "--allow-loopback-peers", "--no-cli", "--no-tls", "--no-dtls", "--no-rfc5780",
      "--relay-threads=2", "--verbose", "--log-file=" + registro_.string(), "--simple-log", "--no-stdout-log",
      "--pidfile=" + (cartella_ / "turnserver.pid").string()};
  // These pointers refer into argomenti, which must stay unchanged until the spawn. The list has
  // to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : argomenti) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
  const int errore = posix_spawnp(&pid_, "turnserver", &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  // posix_spawnp returns the error number instead of setting errno. The destructor doesn't run
  // when a constructor throws, so the folder is removed here.
  if (errore != 0) {
    pid_ = -1;
    std::filesystem::remove_all(cartella_);
    throw std::runtime_error(fmt::format("turnserver non parte: {}", std::strerror(errore)));
  }
  const auto scadenza = Orologio::now() + kAttesaDellAvvio;
  while (!risponde_a_stun(porta_)) {
    if (has_ended(pid_) || Orologio::now() > scadenza) {
      // Read the log before its folder is deleted. The exception carries at most its last 2000
      // bytes: a log of 5000 is cut from offset 3000.
      const std::string registro = testo_del_registro();
      if (!has_ended(pid_)) ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      std::filesystem::remove_all(cartella_);
      throw std::runtime_error("turnserver non risponde:\n" + registro.substr(registro.size() > 2000 ? registro.size() - 2000 : 0));
    }
  }
}

ServerTurn::~ServerTurn() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM gets ten seconds, checked every 10 ms; after that SIGKILL and a blocking wait leave
    // no zombie.
    const auto scadenza = Orologio::now() + kAttesaDellaFine;
    bool finito = has_ended(pid_);
    while (!finito && Orologio::now() < scadenza) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      finito = has_ended(pid_);
    }
    if (!finito) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignorato;
  std::filesystem::remove_all(cartella_, ignorato);
}

// A log that is missing or empty gives an empty string.
std::string ServerTurn::testo_del_registro() const {
  std::ifstream file(registro_);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

}  // namespace qv::servizio
