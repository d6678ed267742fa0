/*
 * Runs SCTP associations over packets that the caller carries, with no network socket of its own.
 * Packets and clock readings go in through receive_packet and advance, which move the shared
 * stack's time on, let it work and then drain the socket into received messages, closed streams
 * and state flags. What the stack wants to send lands in a queue per association, which the caller
 * empties with take_packets after a call that may produce output. One mutex guards the stack and
 * these queues; drain_socket relies on its caller to hold it.
 */
#include "sctp.hpp"

#include <arpa/inet.h>
#include <usrsctp.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "somma_sctp.hpp"

namespace qv::canale {

namespace {

constexpr int kBufferSctp = 2 * 1024 * 1024;
constexpr std::size_t kMessaggioMassimoSctp = 262144;
// usrsctp answers this option though its public header leaves it out.
constexpr int kSndbufUse = 0x00001101;
// The stack fills this by layout, so the order and width of the fields must stay as they are.
struct SctpSockstat {
  sctp_assoc_t ss_assoc_id;
  std::uint32_t ss_total_sndbuf;
  std::uint32_t ss_total_recv_buf;
};

// The one owner of the process's SCTP stack.
class PilaSctp {
 public:
  static PilaSctp& instance() {
    static PilaSctp pila;
    return pila;
  }

  std::mutex& lock() { return mutex_; }

  // All under lock(): the associations' handles, the packets the stack put out for each
  // (kept here, not in the association, since the stack writes them from any call), and
  // the stack's time.
  std::uintptr_t enrol() {
    // Ids start at 1, which leaves 0 to mean not enrolled, and are not reused. The stack treats
    // the id as an opaque address and hands it back to output, which finds the queue by it.
    auto id = ++ultimo_;
    uscite_[id];
    usrsctp_register_address(reinterpret_cast<void*>(id));
    return id;
  }
  std::vector<Bytes> take_packets(std::uintptr_t id) { return std::exchange(uscite_[id], {}); }
  void leave(std::uintptr_t id) {
    usrsctp_deregister_address(reinterpret_cast<void*>(id));
    uscite_.erase(id);
  }
  // With the stack at 5000, a connection joining at 200 gets 4800, and its later 250 becomes 5050
  // on the stack's clock.
  std::int64_t offset_for(Istante now) const { return tempo_ - now.count(); }
  void advance_to(std::int64_t tempo) {
    if (tempo <= tempo_) return;
    auto elapsed = tempo - tempo_;
    tempo_ = tempo;
    usrsctp_handle_timers(static_cast<std::uint32_t>(std::min<std::int64_t>(elapsed, 1 << 30)));
  }

 private:
  PilaSctp() {
    usrsctp_init_nothreads(0, &PilaSctp::output, nullptr);
    // Every packet arrives inside an authenticated DTLS record: its CRC32c is not checked, and
    // `output` writes it on what leaves.
    usrsctp_enable_crc32c_offload();
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    // These times are in milliseconds. They are defaults that a socket takes on when it is
    // created, so they are set before the first one.
    usrsctp_sysctl_set_sctp_rto_initial_default(1000);
    usrsctp_sysctl_set_sctp_rto_min_default(200);
    usrsctp_sysctl_set_sctp_rto_max_default(10000);
    usrsctp_sysctl_set_sctp_init_rto_max_default(10000);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    usrsctp_sysctl_set_sctp_heartbeat_interval_default(10000);
    usrsctp_sysctl_set_sctp_max_chunks_on_queue(10 * 1024);
  }

  // Called by usrsctp only from within a call made under lock().
  static int output(void* addr, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
    auto& pila = instance();
    auto it = pila.uscite_.find(reinterpret_cast<std::uintptr_t>(addr));
    // A packet for a handle that has left is dropped and still reported as sent.
    if (it == pila.uscite_.end()) return 0;
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    stamp_checksum(it->second.emplace_back(bytes, bytes + length));
    return 0;
  }

  std::mutex mutex_;
  std::map<std::uintptr_t, std::vector<Bytes>> uscite_;
  std::uintptr_t ultimo_ = 0;
  std::int64_t tempo_ = 0;
};

// The size comes from the value's type, so a caller must pass exactly the type the option expects,
// such as int for a buffer size.
template <typename T>
void set_option(struct socket* s, int level, int name, const T& value) {
  usrsctp_setsockopt(s, level, name, &value, sizeof value);
}

sockaddr_conn conn_address(std::uintptr_t id, std::uint16_t port) {
  sockaddr_conn a{};
  a.sconn_family = AF_CONN;
  a.sconn_port = htons(port);
  a.sconn_addr = reinterpret_cast<void*>(id);
  return a;
}

}  // namespace

std::expected<std::unique_ptr<AssociazioneSctp>, std::string> AssociazioneSctp::open(
    std::uint16_t porta_locale, std::uint16_t porta_remota, Istante now) {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  std::unique_ptr<AssociazioneSctp> out(new AssociazioneSctp());
  out->scarto_ = pila.offset_for(now);
  auto* s = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  if (!s) return std::unexpected(std::string("SCTP non apre la presa: ") + std::strerror(errno));
  out->presa_ = s;
  // Calls made under the shared lock must not wait, or they would hold up the other associations.
  usrsctp_set_non_blocking(s, 1);
  linger lin{1, 0};
  set_option(s, SOL_SOCKET, SO_LINGER, lin);
  set_option(s, SOL_SOCKET, SO_SNDBUF, kBufferSctp);
  set_option(s, SOL_SOCKET, SO_RCVBUF, kBufferSctp);
  sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  set_option(s, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset);
  set_option(s, IPPROTO_SCTP, SCTP_NODELAY, 1);
  // Without this drain_socket would get no stream number or protocol id and would drop the
  // messages.
  set_option(s, IPPROTO_SCTP, SCTP_RECVRCVINFO, 1);
  // drain_socket learns of connection, loss and closed streams from these two events. The
  // association does not exist yet, hence the subscription for future ones.
  for (int type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event ev{};
    ev.se_assoc_id = SCTP_FUTURE_ASSOC;
    ev.se_type = static_cast<std::uint16_t>(type);
    ev.se_on = 1;
    set_option(s, IPPROTO_SCTP, SCTP_EVENT, ev);
  }
  sctp_initmsg init{};
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  set_option(s, IPPROTO_SCTP, SCTP_INITMSG, init);

  // Enrolled before bind and connect: the stack must know the address, and connect already puts
  // out the first packet, which needs its queue.
  out->maniglia_ = pila.enrol();

  auto local = conn_address(out->maniglia_, porta_locale);
  if (usrsctp_bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
    return std::unexpected(std::string("SCTP non si lega: ") + std::strerror(errno));
  auto remote = conn_address(out->maniglia_, porta_remota);
  // On a non-blocking socket EINPROGRESS is the normal answer; up() turns true later, when
  // drain_socket reads the event.
  if (usrsctp_connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) < 0 &&
      errno != EINPROGRESS)
    return std::unexpected(std::string("SCTP non si connette: ") + std::strerror(errno));
  return out;
}

AssociazioneSctp::~AssociazioneSctp() {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (presa_) usrsctp_close(presa_);
  if (maniglia_) pila.leave(maniglia_);
}

void AssociazioneSctp::abort() {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (presa_) usrsctp_close(presa_);  // with linger 0: an ABORT
  // The handle stays enrolled, so take_packets can still fetch the ABORT.
  presa_ = nullptr;
  persa_ = true;
}

void AssociazioneSctp::receive_packet(ByteView pacchetto, Istante now) {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (!presa_) return;
  // Time moves first, so that timers already due run before the packet is handled. They may belong
  // to other associations, whose packets then wait in their own queues.
  pila.advance_to(now.count() + scarto_);
  usrsctp_conninput(reinterpret_cast<void*>(maniglia_), pacchetto.data(), pacchetto.size(), 0);
  drain_socket();
}

void AssociazioneSctp::advance(Istante now) {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (!presa_) return;
  pila.advance_to(now.count() + scarto_);
  drain_socket();
}

std::vector<Bytes> AssociazioneSctp::take_packets() {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  return pila.take_packets(maniglia_);
}

// Needs the lock held and an open socket. Reads until the stack has nothing more, sorting
// notifications from message pieces.
void AssociazioneSctp::drain_socket() {
  for (;;) {
    sockaddr_conn from{};
    socklen_t fromlen = sizeof from;
    sctp_rcvinfo info{};
    socklen_t infolen = sizeof info;
    unsigned int infotype = 0;
    int flags = 0;
    auto n = usrsctp_recvv(presa_, lettura_.data(), lettura_.size(), reinterpret_cast<sockaddr*>(&from),
                           &fromlen, &info, &infolen, &infotype, &flags);
    if (n < 0) {
      // An error before the association is up does not count as a loss.
      if (errno != EWOULDBLOCK && errno != EAGAIN) persa_ = persa_ || su_;
      return;
    }
    if (n == 0) {
      persa_ = true;
      return;
    }
    auto size = static_cast<std::size_t>(n);
    if (flags & MSG_NOTIFICATION) {
      sctp_notification notice{};
      std::memcpy(&notice, lettura_.data(), std::min(size, sizeof notice));
      if (notice.sn_header.sn_type == SCTP_ASSOC_CHANGE) {
        auto state = notice.sn_assoc_change.sac_state;
        if (state == SCTP_COMM_UP) su_ = true;
        if (state == SCTP_COMM_LOST || state == SCTP_SHUTDOWN_COMP || state == SCTP_CANT_STR_ASSOC)
          persa_ = true;
      } else if (notice.sn_header.sn_type == SCTP_STREAM_RESET_EVENT) {
        sctp_stream_reset_event head{};
        std::memcpy(&head, lettura_.data(), std::min(size, sizeof head));
        if ((head.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) &&
            !(head.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED))) {
          // Two bytes for each stream number: after a 12-byte head, a length of 16 means two
          // streams.
          auto count = (std::min<std::size_t>(head.strreset_length, size) - sizeof head) / 2;
          for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t sid = 0;
            std::memcpy(&sid, lettura_.data() + sizeof head + 2 * i, 2);
            flussi_chiusi_.push_back(sid);
          }
        }
      }
      continue;
    }
    // A size one past the limit marks a message as too long. The mark survives its further pieces,
    // since each of them fails this test again.
    if (parziale_.size() + size <= kMessaggioMassimoSctp)
      parziale_.insert(parziale_.end(), lettura_.begin(), lettura_.begin() + n);
    else
      parziale_.assign(kMessaggioMassimoSctp + 1, 0);  // kept too long: dropped at its end
    if (!(flags & MSG_EOR)) continue;
    if (parziale_.size() <= kMessaggioMassimoSctp && infotype == SCTP_RECVV_RCVINFO)
      ricevuti_.push_back({info.rcv_sid, ntohl(info.rcv_ppid), std::move(parziale_)});
    parziale_.clear();
  }
}

// A full buffer gives false and not an error, so the caller can keep the message and try again.
std::expected<bool, std::string> AssociazioneSctp::send(std::uint16_t flusso, std::uint32_t ppid,
                                                        ByteView dati) {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (!presa_) return std::unexpected("associazione SCTP chiusa");
  sctp_sndinfo info{};
  info.snd_sid = flusso;
  info.snd_ppid = htonl(ppid);
  auto n = usrsctp_sendv(presa_, dati.data(), dati.size(), nullptr, 0, &info, sizeof info,
                         SCTP_SENDV_SNDINFO, 0);
  if (n < 0) {
    if (errno == EWOULDBLOCK || errno == EAGAIN) return false;
    return std::unexpected(std::string("SCTP non invia: ") + std::strerror(errno));
  }
  return true;
}

void AssociazioneSctp::reset_stream(std::uint16_t flusso) {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (!presa_) return;
  // The structure ends in an array without a size, so the one stream number needs its own bytes
  // behind it.
  std::vector<std::uint8_t> storage(sizeof(sctp_reset_streams) + sizeof(std::uint16_t));
  auto* reset = reinterpret_cast<sctp_reset_streams*>(storage.data());
  reset->srs_assoc_id = SCTP_ALL_ASSOC;
  // Closes our sending direction; the peer's shows up in take_reset_streams when it resets its
  // own.
  reset->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  reset->srs_number_streams = 1;
  std::memcpy(storage.data() + sizeof(sctp_reset_streams), &flusso, sizeof flusso);
  usrsctp_setsockopt(presa_, IPPROTO_SCTP, SCTP_RESET_STREAMS, storage.data(),
                     static_cast<socklen_t>(storage.size()));
}

std::size_t AssociazioneSctp::buffered() const {
  auto& pila = PilaSctp::instance();
  std::lock_guard guard(pila.lock());
  if (!presa_) return 0;
  SctpSockstat stat{};
  stat.ss_assoc_id = SCTP_ALL_ASSOC;
  socklen_t len = sizeof stat;
  if (usrsctp_getsockopt(presa_, IPPROTO_SCTP, kSndbufUse, &stat, &len) < 0) return 0;
  return stat.ss_total_sndbuf;
}

}  // namespace qv::canale
