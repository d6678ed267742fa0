#pragma once
// SCTP over DTLS (RFC 8261) on usrsctp in AF_CONN mode. usrsctp is one stack for the
// whole process: `PilaSctp` owns it, started without usrsctp's own threads, and every call
// into it passes its one lock. Its timers run on the connections' clocks: each connection
// moves the stack's time forward to its own `now` (mapped through the offset it was given
// when it joined), so the stack's time is the latest any connection has seen. usrsctp
// still reads the real clock to measure round trips and to date its state cookies.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv/canale/connessione.hpp"

struct socket;

namespace qv::canale {

struct RicevutoSctp {
  std::uint16_t flusso = 0;
  std::uint32_t ppid = 0;
  Bytes dati;
};

class AssociazioneSctp {
 public:
  static std::expected<std::unique_ptr<AssociazioneSctp>, std::string> open(
      std::uint16_t porta_locale, std::uint16_t porta_remota, Istante now);
  // Aborts the association; its ABORT is among the packets to take.
  ~AssociazioneSctp();
  AssociazioneSctp(const AssociazioneSctp&) = delete;
  AssociazioneSctp& operator=(const AssociazioneSctp&) = delete;

  void receive_packet(ByteView pacchetto, Istante now);
  void advance(Istante now);
  std::vector<Bytes> take_packets();
  std::vector<RicevutoSctp> take_received() { return std::exchange(ricevuti_, {}); }
  std::vector<std::uint16_t> take_reset_streams() { return std::exchange(flussi_chiusi_, {}); }

  // False when the stack's buffer has no room for the whole message yet.
  std::expected<bool, std::string> send(std::uint16_t flusso, std::uint32_t ppid, ByteView dati);
  void reset_stream(std::uint16_t flusso);
  std::size_t buffered() const;

  bool up() const { return su_; }
  bool lost() const { return persa_; }
  void abort();

 private:
  AssociazioneSctp() = default;
  void drain_socket();

  struct socket* presa_ = nullptr;
  std::uintptr_t maniglia_ = 0;
  std::int64_t scarto_ = 0;  // the stack's time minus this connection's
  std::vector<RicevutoSctp> ricevuti_;
  std::vector<std::uint16_t> flussi_chiusi_;
  Bytes parziale_;
  // Where the socket is read into: one buffer for the association, not one cleared for each packet.
  Bytes lettura_ = Bytes(65536);
  bool su_ = false;
  bool persa_ = false;
};

}  // namespace qv::canale
