#pragma once
// The channel that carries one attachment's pieces between two devices: our own UDP socket,
// bound to one local address, driving a data-channel connection by hand. The socket and the
// connection see only the peer's candidates: datagrams to or from any other address, and STUN
// requests that do not carry the credentials of this session, never reach the stack. One
// thread owns a channel and pumps it; nothing here locks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/canale/connessione.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::client {

inline constexpr std::string_view kEtichettaFileDiretti = "morvane-file/1";
inline constexpr std::size_t kMassimoAccettati = 16;
inline constexpr std::size_t kMassimoInArrivo = 1024;
inline constexpr std::size_t kSogliaBassaDiretta = 524'288;
inline constexpr std::size_t kSogliaAltaDiretta = 1'048'576;

// The time the channels run on: the monotonic clock, in the stack's milliseconds.
canale::Istante adesso_del_canale();

// This session's expected STUN user name ("ours:theirs") and our password, once both
// descriptions are known.
using CredenzialiStun = std::pair<std::string, std::string>;

// Whether a STUN datagram from an accepted address may reach the stack: every answer and
// indication, a request only with the session's user name and its integrity under our password.
bool stun_passes(ByteView datagram, const std::optional<CredenzialiStun>& attese);

class CanaleFileDiretto {
 public:
  // Binds a socket on `ip` with a port of the system's choosing.
  static std::expected<CanaleFileDiretto, std::string> open_channel_context(const canale::Indirizzo& ip);
  CanaleFileDiretto(CanaleFileDiretto&& other) noexcept;
  CanaleFileDiretto& operator=(CanaleFileDiretto&&) = delete;
  ~CanaleFileDiretto();

  const canale::Indirizzo& local_address() const { return locale_; }
  std::expected<void, std::string> add_host_candidate();
  // The address a STUN server saw us under, related to our own.
  std::expected<void, std::string> add_server_reflexive_candidate(const canale::Indirizzo& mappato);

  // Before the peer is known, for learning that address only: a datagram straight to `to`, and
  // the next one received within the socket's short wait, from anyone.
  void send_raw(const canale::Indirizzo& to, ByteView datagram);
  std::optional<std::pair<canale::Indirizzo, Bytes>> receive_raw();

  // The offering side: the data channel and the offer, applied; the offer's text.
  std::expected<std::string, std::string> create_offer_channel();
  // Both are descriptions that passed `check_remote_description`.
  std::expected<void, std::string> apply_remote_answer(std::string_view answer);
  // The answering side: takes the offer, makes and applies the answer; the answer's text.
  std::expected<std::string, std::string> answer_offer(std::string_view offer);
  const std::string& fingerprint() const { return connessione_.fingerprint(); }

  void pump_channel();
  void flush();
  std::expected<void, std::string> send_on_channel(ByteView message);
  // Sends the goodbye already queued, then ends the connection.
  void close();

  bool open_now() const { return aperto_; }
  bool finished() const { return finito_; }
  std::deque<Bytes>& inbound() { return in_arrivo_; }
  // Bytes the channel holds back; none once the channel is gone.
  std::optional<std::size_t> buffered() const;
  // The peer's addresses the socket takes datagrams from now.
  std::vector<canale::Indirizzo> accepted_remote_addresses() const;

 private:
  CanaleFileDiretto(int presa, canale::Indirizzo locale, canale::Connessione connessione);
  std::optional<std::pair<std::string, std::string>> ice_credentials() const;

  int presa_ = -1;
  canale::Indirizzo locale_;
  canale::Connessione connessione_;
  std::vector<canale::Indirizzo> accettati_;
  std::optional<CredenzialiStun> credenziali_attese_;
  std::optional<canale::CanaleId> canale_;
  bool aperto_ = false;
  bool finito_ = false;
  std::deque<Bytes> in_arrivo_;
  // Where a pump's datagrams are read into, one slot of the largest datagram taken for each.
  Bytes ricezione_;
};

// The remote description as this device takes it, its candidates filtered against our local
// address; none when it has any media but one application section, or a fingerprint line that
// is not sha-256 of `impronta`, or none at all.
std::optional<std::string> check_remote_description(std::string_view sdp, std::string_view impronta,
                                                    const canale::Indirizzo& locale);
// The addresses of the description's candidate lines, in order, at most kMassimoAccettati.
std::vector<canale::Indirizzo> candidate_addresses_of(std::string_view sdp);
bool has_server_reflexive_candidate(std::string_view sdp);
// The trimmed rest of the first line that starts with `prefix`.
std::optional<std::string> sdp_line_value(std::string_view sdp, std::string_view prefix);

}  // namespace qv::client
