/*
 * Moves bytes through SCTP over DTLS over loopback UDP, wired by hand, and sets another transfer's
 * time against it. Going out, usrsctp hands each packet to a callback that encrypts it and sends
 * it as a datagram; coming in, one thread per end decrypts datagrams and feeds them back to
 * usrsctp. Both directions share an end's SSL object, hence its lock. The order is fixed: sockets
 * bound, DTLS finished on one thread, then the receiving threads started, then SCTP connected.
 * Each measured transfer runs in a forked child that reports its seconds through a pipe.
 */
#include "coppia_nuda.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <usrsctp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPpidBinario = 53;

// The floor: one end of the bare pair, its DTLS on memory BIOs over a UDP socket of its own.
struct Capo {
  int udp = -1;
  sockaddr_in altro{};
  SSL* ssl = nullptr;
  BIO* ingresso = nullptr;
  BIO* uscita = nullptr;
  // Guards ssl and both BIOs once the threads run: usrsctp's output callback and receive_loop
  // reach the same SSL object, which cannot be used by two threads at once.
  std::mutex mutex;
  std::atomic<bool> basta{false};

  // Every record DTLS wrote, as one datagram.
  void flush_locked() {
    char buffer[65536];
    // A memory BIO keeps no record boundaries: whatever has piled up leaves together. Flushing
    // after each SSL_write is what gives each SCTP packet its own datagram.
    const int n = BIO_read(uscita, buffer, sizeof buffer);
    if (n <= 0) return;
    (void)::sendto(udp, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&altro), sizeof altro);
  }
};

// `addr` is the pointer given as sconn_addr, so it leads straight back to the Capo to send from. A
// packet that could not be written is still reported as sent: SCTP's own retransmission covers the
// loss.
int sctp_output(void* addr, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
  auto* capo = static_cast<Capo*>(addr);
  std::lock_guard lock(capo->mutex);
  if (SSL_write(capo->ssl, buffer, static_cast<int>(length)) > 0) capo->flush_locked();
  return 0;
}

// Datagrams in, their plaintext to SCTP; outside the lock, since SCTP may answer at once.
void receive_loop(Capo& capo) {
  std::vector<char> datagramma(65536);
  std::vector<char> chiaro(65536);
  while (!capo.basta) {
    const auto n = ::recv(capo.udp, datagramma.data(), datagramma.size(), 0);
    // Also the way out of a quiet socket: the receive timeout brings the loop back to check
    // `basta`.
    if (n <= 0) continue;
    // Plaintext is set aside under the lock and delivered after it: usrsctp_conninput may call
    // sctp_output on this same thread, and locking the non-recursive mutex twice would deadlock.
    std::vector<std::vector<char>> pacchetti;
    {
      std::lock_guard lock(capo.mutex);
      BIO_write(capo.ingresso, datagramma.data(), static_cast<int>(n));
      for (int letti; (letti = SSL_read(capo.ssl, chiaro.data(), static_cast<int>(chiaro.size()))) > 0;) {
        pacchetti.emplace_back(chiaro.begin(), chiaro.begin() + letti);
      }
    }
    for (auto& p : pacchetti) usrsctp_conninput(&capo, p.data(), p.size(), 0);
  }
}

SSL_CTX* dtls_context(EVP_PKEY* chiave, X509* certificato) {
  SSL_CTX* ctx = SSL_CTX_new(DTLS_method());
  SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_TICKET);
  SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256");
  // Both ends must present a certificate; the callback returns 1 for any chain, as a self-signed
  // one would otherwise end the handshake.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });
  SSL_CTX_use_certificate(ctx, certificato);
  SSL_CTX_use_PrivateKey(ctx, chiave);
  return ctx;
}

X509* self_signed(EVP_PKEY* chiave) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, chiave);
  X509_NAME* nome = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("nudo"), -1, -1, 0);
  X509_set_issuer_name(x, nome);
  // Signed last, since the signature covers the fields set above.
  X509_sign(x, chiave, EVP_sha256());
  return x;
}

// Port 0 lets the kernel choose; the caller reads the choice back with getsockname. The timeout is
// 2,000 microseconds, 2 ms.
bool bind_loopback(Capo& capo) {
  capo.udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(capo.udp, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return false;
  const timeval attesa{0, 2000};
  ::setsockopt(capo.udp, SOL_SOCKET, SO_RCVTIMEO, &attesa, sizeof attesa);
  const int buffer = 4 << 20;
  ::setsockopt(capo.udp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  return true;
}

// Both handshakes driven from here, datagram by datagram.
bool dtls_handshake(Capo& client, Capo& server) {
  std::vector<char> datagramma(65536);
  const auto limite = Clock::now() + std::chrono::seconds(30);
  // Each round steps both ends, then takes at most one datagram for each. In the first, the
  // client's hello goes out, the client's recv times out and the server's picks the hello up; the
  // server answers in the second.
  while (!(SSL_is_init_finished(client.ssl) && SSL_is_init_finished(server.ssl))) {
    if (Clock::now() > limite) return false;
    for (Capo* c : {&client, &server}) {
      SSL_do_handshake(c->ssl);
      c->flush_locked();
    }
    for (Capo* c : {&client, &server}) {
      const auto n = ::recv(c->udp, datagramma.data(), datagramma.size(), 0);
      if (n > 0) BIO_write(c->ingresso, datagramma.data(), static_cast<int>(n));
    }
  }
  return true;
}

struct socket* sctp_socket(Capo& capo, int sndbuf) {
  struct socket* s = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  if (s == nullptr) return nullptr;
  usrsctp_setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  usrsctp_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
  const int uno = 1;
  usrsctp_setsockopt(s, IPPROTO_SCTP, SCTP_NODELAY, &uno, sizeof uno);
  sockaddr_conn locale{};
  locale.sconn_family = AF_CONN;
  locale.sconn_port = htons(5000);
  locale.sconn_addr = &capo;
  if (usrsctp_bind(s, reinterpret_cast<sockaddr*>(&locale), sizeof locale) != 0) return nullptr;
  return s;
}

}  // namespace

std::optional<double> bare_pair_transfer(std::size_t bytes) {
  // Port 0 opens no UDP socket of usrsctp's own: packets leave through sctp_output alone.
  usrsctp_init(0, sctp_output, nullptr);
  usrsctp_sysctl_set_sctp_ecn_enable(0);
  EVP_PKEY* chiave = EVP_EC_gen("P-256");
  X509* certificato = self_signed(chiave);
  SSL_CTX* ctx = dtls_context(chiave, certificato);
  Capo a, b;
  if (!bind_loopback(a) || !bind_loopback(b)) return std::nullopt;
  socklen_t n = sizeof a.altro;
  ::getsockname(b.udp, reinterpret_cast<sockaddr*>(&a.altro), &n);
  n = sizeof b.altro;
  ::getsockname(a.udp, reinterpret_cast<sockaddr*>(&b.altro), &n);
  for (Capo* c : {&a, &b}) {
    c->ssl = SSL_new(ctx);
    c->ingresso = BIO_new(BIO_s_mem());
    c->uscita = BIO_new(BIO_s_mem());
    // An empty input must read as "try again"; an end of file would look to SSL like a closed
    // connection.
    BIO_set_mem_eof_return(c->ingresso, -1);
    // The SSL object owns both BIOs from here on; the Capo's pointers only borrow them.
    SSL_set_bio(c->ssl, c->ingresso, c->uscita);
    DTLS_set_link_mtu(c->ssl, 1200);
  }
  SSL_set_connect_state(a.ssl);
  SSL_set_accept_state(b.ssl);
  if (!dtls_handshake(a, b)) return std::nullopt;

  usrsctp_register_address(&a);
  usrsctp_register_address(&b);
  // Started only now because the handshake uses the sockets and SSL objects without the lock.
  std::thread fili[] = {std::thread([&] { receive_loop(a); }), std::thread([&] { receive_loop(b); })};
  const int buffer = 2 << 20;
  struct socket* ascolta = sctp_socket(b, buffer);
  struct socket* manda = sctp_socket(a, buffer);
  if (ascolta == nullptr || manda == nullptr || usrsctp_listen(ascolta, 1) != 0) return std::nullopt;
  sockaddr_conn remoto{};
  remoto.sconn_family = AF_CONN;
  remoto.sconn_port = htons(5000);
  // The sender's own Capo, not the other end's: in AF_CONN the address names the transport to go
  // through. Packets for &a reach sctp_output with &a, and receive_loop(a) delivers the replies
  // under that same pointer.
  remoto.sconn_addr = &a;
  if (usrsctp_connect(manda, reinterpret_cast<sockaddr*>(&remoto), sizeof remoto) != 0) return std::nullopt;
  struct socket* preso = usrsctp_accept(ascolta, nullptr, nullptr);
  if (preso == nullptr) return std::nullopt;

  Clock::time_point fine;
  std::size_t ricevuti = 0;
  std::thread ricevente([&] {
    std::vector<char> buffer_ricevuto(1 << 17);
    // Counts bytes, not messages, as one message may arrive in several pieces.
    while (ricevuti < bytes) {
      sockaddr_conn da{};
      socklen_t da_len = sizeof da;
      socklen_t info_len = 0;
      unsigned tipo = 0;
      int flags = 0;
      const auto letti = usrsctp_recvv(preso, buffer_ricevuto.data(), buffer_ricevuto.size(),
                                       reinterpret_cast<sockaddr*>(&da), &da_len, nullptr, &info_len, &tipo, &flags);
      if (letti <= 0) break;
      ricevuti += static_cast<std::size_t>(letti);
    }
    fine = Clock::now();
  });
  std::vector<char> dati(kMessaggioNudo, 0x5A);
  sctp_sndinfo info{};
  info.snd_ppid = htonl(kPpidBinario);
  const auto inizio = Clock::now();
  // Full messages, then the rest: 100,000 bytes go as 61,440 and 38,560.
  for (std::size_t mandati = 0; mandati < bytes;) {
    const auto quanti = std::min(kMessaggioNudo, bytes - mandati);
    if (usrsctp_sendv(manda, dati.data(), quanti, nullptr, 0, &info, sizeof info, SCTP_SENDV_SNDINFO, 0) < 0) break;
    mandati += quanti;
  }
  ricevente.join();
  // Only after the receiver is done: until then the loops also carry the acknowledgements that let
  // the sender go on.
  a.basta = b.basta = true;
  for (auto& f : fili) f.join();
  if (ricevuti != bytes) return std::nullopt;
  return std::chrono::duration<double>(fine - inizio).count();
}

std::optional<double> in_child(const std::function<std::optional<double>()>& transfer) {
  int tubo[2];
  if (::pipe(tubo) != 0) return std::nullopt;
  const pid_t figlio = ::fork();
  if (figlio < 0) return std::nullopt;
  if (figlio == 0) {
    ::close(tubo[0]);
    const auto secondi = transfer();
    // Nothing is written on failure, so the parent reads an end of file instead of a time.
    if (secondi) (void)!::write(tubo[1], &*secondi, sizeof *secondi);
    // The stacks' threads are left running: nothing of the child outlives it.
    ::_exit(secondi ? 0 : 1);
  }
  ::close(tubo[1]);
  double secondi = 0;
  // Waits until the child writes or exits; with the parent's writing end closed above, a child
  // that dies gives an end of file, not an endless wait.
  const bool letto = ::read(tubo[0], &secondi, sizeof secondi) == sizeof secondi;
  ::close(tubo[0]);
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  if (!letto || !WIFEXITED(stato) || WEXITSTATUS(stato) != 0) return std::nullopt;
  return secondi;
}

void against_bare_pair(benchmark::State& state, const std::function<std::optional<double>()>& ours, std::size_t bytes) {
  double ours_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    const auto o = in_child(ours);
    const auto f = in_child([bytes] { return bare_pair_transfer(bytes); });
    if (!o || !f) {
      state.SkipWithError("a transfer did not complete");
      return;
    }
    ours_seconds += *o;
    floor_seconds += *f;
    state.SetIterationTime(*o);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours_seconds / n;
  state.counters["floor_s"] = floor_seconds / n;
  // Totals over totals, so longer iterations weigh more. For the speed, 64 MiB in each of 4
  // iterations taking 2 s in all gives 64 * 4 / 2 = 128 MiB/s.
  state.counters["ratio"] = ours_seconds / floor_seconds;
  state.counters["ours_MiB_s"] = static_cast<double>(bytes) / (1 << 20) * n / ours_seconds;
}

}  // namespace qv::bench
