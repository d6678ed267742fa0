/*
 * Carries a data channel over one UDP socket, with no thread or lock of its own: the caller's
 * repeated pumping is what moves it. Local candidates are added first, then the offer or answer is
 * made, and applying the peer's description fixes the accepted addresses and the STUN credentials
 * that later filter traffic. From then on a pump reads datagrams into the connection, and a flush
 * drains what the connection produced: datagrams to the socket, events into the open and finished
 * flags, messages into the inbound queue. The free functions at the end check a peer's description
 * before it is applied and pick values out of its lines.
 */
#include "diretto/canale_file.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "qv/canale/sdp.hpp"
#include "qv/canale/stun.hpp"
#include "qv/regole/ice/file_diretti.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {

namespace {

// The size of one receive slot; the system cuts a longer datagram to it.
constexpr std::size_t kBufferDatagramma = 2048;
// A pump takes up to this many datagrams in one call, and sends as many in one; what the ones
// it took call for leaves before it takes more.
constexpr std::size_t kDatagrammiPerChiamata = 32;
// Bounds one pump to 8 receive calls of 32 datagrams, 256 in all, so that a busy peer cannot keep
// the caller inside it.
constexpr int kChiamatePerGiro = 8;
// The socket's own buffers, as far as the system allows: a burst the pump has not yet taken
// stays queued rather than lost, which SCTP would answer by halving its window.
constexpr int kBufferPresa = 4 << 20;
constexpr std::string_view kCandidato = "a=candidate:";
constexpr std::string_view kImpronta = "a=fingerprint:";

// Reads errno, so it has to run before any other call that may change it.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

regole::IndirizzoIp ip_of(const canale::Indirizzo& a) { return {a.v6, a.ip}; }

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The tokens of a line, split at ASCII white space.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && white(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !white(line[i])) ++i;
    // Trailing white space ends the outer loop with an empty stretch, which is not a token: "a b "
    // gives two.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

canale::Istante adesso_del_canale() {
  return std::chrono::duration_cast<canale::Istante>(std::chrono::steady_clock::now().time_since_epoch());
}

// Until the last line no object owns the descriptor, so each failure after the socket is made has
// to close it itself.
std::expected<CanaleFileDiretto, std::string> CanaleFileDiretto::open_channel_context(const canale::Indirizzo& ip) {
  const int presa = ::socket(ip.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (presa < 0) return std::unexpected(errno_text("presa non aperta"));
  // The text is made before the close, since close may change errno.
  const auto fail = [presa](std::string_view what) {
    auto text = errno_text(what);
    ::close(presa);
    return std::unexpected(std::move(text));
  };
  canale::Indirizzo richiesto = ip;
  // Port 0 makes the system choose one; the port it chose is known only through getsockname below.
  richiesto.porta = 0;
  sockaddr_storage sa{};
  const unsigned len = richiesto.to_sockaddr(sa);
  if (::bind(presa, reinterpret_cast<const sockaddr*>(&sa), len) != 0) return fail("presa non legata");
  // The pump's pace: a receive waits at most this long.
  const timeval attesa{0, 2000};
  if (::setsockopt(presa, SOL_SOCKET, SO_RCVTIMEO, &attesa, sizeof attesa) != 0) return fail("attesa non impostata");
  // The results are ignored because the size is only a wish: the channel works with smaller
  // buffers.
  for (const int opzione : {SO_RCVBUF, SO_SNDBUF}) (void)::setsockopt(presa, SOL_SOCKET, opzione, &kBufferPresa, sizeof kBufferPresa);
  sockaddr_storage legato{};
  socklen_t legato_len = sizeof legato;
  if (::getsockname(presa, reinterpret_cast<sockaddr*>(&legato), &legato_len) != 0) return fail("indirizzo non letto");
  auto locale = canale::Indirizzo::from_sockaddr(reinterpret_cast<const sockaddr*>(&legato));
  if (!locale) {
    ::close(presa);
    return std::unexpected(std::string("indirizzo locale illeggibile"));
  }
  auto connessione = canale::Connessione::create(adesso_del_canale());
  if (!connessione) {
    ::close(presa);
    return std::unexpected(connessione.error());
  }
  return CanaleFileDiretto(presa, *locale, std::move(*connessione));
}

// Takes ownership of the descriptor. The receive area is 32 slots of 2048 bytes, 65536 in all,
// allocated once and reused by every pump.
CanaleFileDiretto::CanaleFileDiretto(int presa, canale::Indirizzo locale, canale::Connessione connessione)
    : presa_(presa), locale_(locale), connessione_(std::move(connessione)),
      ricezione_(kDatagrammiPerChiamata * kBufferDatagramma) {}

// Leaves -1 in the source, so that its destructor does not close the socket that now belongs here.
CanaleFileDiretto::CanaleFileDiretto(CanaleFileDiretto&& other) noexcept
    : presa_(std::exchange(other.presa_, -1)),
      locale_(other.locale_),
      connessione_(std::move(other.connessione_)),
      accettati_(std::move(other.accettati_)),
      credenziali_attese_(std::move(other.credenziali_attese_)),
      canale_(other.canale_),
      aperto_(other.aperto_),
      finito_(other.finito_),
      in_arrivo_(std::move(other.in_arrivo_)),
      ricezione_(std::move(other.ricezione_)) {}

CanaleFileDiretto::~CanaleFileDiretto() {
  if (presa_ >= 0) ::close(presa_);
}

std::expected<void, std::string> CanaleFileDiretto::add_host_candidate() {
  return connessione_.add_local_candidate(canale::Candidato::make(canale::TipoCandidato::host, locale_));
}

std::expected<void, std::string> CanaleFileDiretto::add_server_reflexive_candidate(const canale::Indirizzo& mappato) {
  return connessione_.add_local_candidate(canale::Candidato::make(canale::TipoCandidato::srflx, mappato, locale_));
}

// Skips the accepted addresses that flush enforces, because this serves the time before a peer is
// known. A failed send is ignored, as a lost datagram would be.
void CanaleFileDiretto::send_raw(const canale::Indirizzo& to, ByteView datagram) {
  sockaddr_storage sa{};
  const unsigned len = to.to_sockaddr(sa);
  (void)::sendto(presa_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&sa), len);
}

// None means that the wait ran out, the receive failed or the source address could not be read; an
// empty datagram still comes back, with no bytes.
std::optional<std::pair<canale::Indirizzo, Bytes>> CanaleFileDiretto::receive_raw() {
  std::array<std::uint8_t, kBufferDatagramma> buffer{};
  sockaddr_storage da{};
  socklen_t da_len = sizeof da;
  const auto n = ::recvfrom(presa_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&da), &da_len);
  if (n < 0) return std::nullopt;
  const auto from = canale::Indirizzo::from_sockaddr(reinterpret_cast<const sockaddr*>(&da));
  if (!from) return std::nullopt;
  return std::pair{*from, Bytes(buffer.begin(), buffer.begin() + n)};
}

std::expected<std::string, std::string> CanaleFileDiretto::create_offer_channel() {
  auto id = connessione_.create_data_channel(kEtichettaFileDiretti);
  if (!id) return std::unexpected(id.error());
  // Kept before the offer goes out, so that flush later opens only on this very channel and not on
  // one the peer makes.
  canale_ = *id;
  return connessione_.create_offer();
}

std::expected<void, std::string> CanaleFileDiretto::apply_remote_answer(std::string_view answer) {
  // Replaces the accepted addresses even if applying the description then fails.
  accettati_ = candidate_addresses_of(answer);
  const auto now = adesso_del_canale();
  if (auto set = connessione_.set_remote_description(canale::TipoDescrizione::risposta, answer, now); !set) return set;
  // Credentials need both descriptions. Until they are set, stun_passes refuses every STUN
  // request, while answers to our own still pass.
  if (auto attese = ice_credentials()) credenziali_attese_ = std::move(attese);
  return {};
}

std::expected<std::string, std::string> CanaleFileDiretto::answer_offer(std::string_view offer) {
  accettati_ = candidate_addresses_of(offer);
  const auto now = adesso_del_canale();
  if (auto set = connessione_.set_remote_description(canale::TipoDescrizione::offerta, offer, now); !set) {
    return std::unexpected(set.error());
  }
  auto answer = connessione_.create_answer();
  if (!answer) return answer;
  // Read only after the answer is made, since before that there is no local description to take
  // our half from.
  if (auto attese = ice_credentials()) credenziali_attese_ = std::move(attese);
  return answer;
}

// A request sent to us names the receiver's fragment first: with ours "ab" and theirs "cd" the
// expected name is "ab:cd". The password is ours, as it is the one such a request is signed under.
std::optional<std::pair<std::string, std::string>> CanaleFileDiretto::ice_credentials() const {
  const auto local = connessione_.local_description();
  const auto remote = connessione_.remote_description();
  if (!local || !remote) return std::nullopt;
  auto ufrag = sdp_line_value(*local, "a=ice-ufrag:");
  auto pwd = sdp_line_value(*local, "a=ice-pwd:");
  auto theirs = sdp_line_value(*remote, "a=ice-ufrag:");
  if (!ufrag || !pwd || !theirs) return std::nullopt;
  return std::pair{*ufrag + ":" + *theirs, *pwd};
}

// Before a pair is selected every candidate of the peer may speak; afterwards only the selected
// remote one. If that address is not among the candidates the list is empty, and the pump takes
// nothing.
std::vector<canale::Indirizzo> CanaleFileDiretto::accepted_remote_addresses() const {
  const auto pair = connessione_.selected_pair();
  if (!pair) return accettati_;
  if (std::ranges::find(accettati_, pair->remoto) == accettati_.end()) return {};
  return {pair->remoto};
}

// Answers and indications pass without a credential check here, so what limits them at this point
// is the address filter in the pump. Bytes that do not parse as STUN are refused.
bool stun_passes(ByteView datagram, const std::optional<CredenzialiStun>& attese) {
  const auto message = canale::parse_stun(datagram);
  if (!message) return false;
  if (message->classe != canale::ClasseStun::richiesta) return true;
  if (!attese) return false;
  const auto username = message->username();
  return username && *username == attese->first && message->integrity_verifies(as_bytes(attese->second));
}

// Empties the connection's three queues in a fixed order: datagrams, events, messages.
void CanaleFileDiretto::flush() {
  auto uscenti = connessione_.take_datagrams();
  // The connection may name a destination outside the peer's candidates; such a datagram is
  // dropped before it reaches the socket.
  std::erase_if(uscenti, [this](const canale::Datagramma& d) {
    return std::ranges::find(accettati_, d.destinazione) == accettati_.end();
  });
  // The headers point into these arrays, which are sized once and never grow, so the pointers
  // hold. With 70 datagrams the calls offer 32, 32 and 6.
  std::vector<sockaddr_storage> destinazioni(std::min(uscenti.size(), kDatagrammiPerChiamata));
  std::vector<iovec> pezzi(destinazioni.size());
  std::vector<mmsghdr> messaggi(destinazioni.size());
  for (std::size_t primo = 0; primo < uscenti.size();) {
    const std::size_t quanti = std::min(destinazioni.size(), uscenti.size() - primo);
    for (std::size_t i = 0; i < quanti; ++i) {
      auto& d = uscenti[primo + i];
      pezzi[i] = {d.dati.data(), d.dati.size()};
      messaggi[i] = {};
      messaggi[i].msg_hdr.msg_name = &destinazioni[i];
      messaggi[i].msg_hdr.msg_namelen = d.destinazione.to_sockaddr(destinazioni[i]);
      messaggi[i].msg_hdr.msg_iov = &pezzi[i];
      messaggi[i].msg_hdr.msg_iovlen = 1;
    }
    // The call may send fewer than offered: after 5 of 32, the next call starts at the sixth. If
    // that one is refused the result is -1, and the loop steps over it alone, so it always ends.
    const int mandati = ::sendmmsg(presa_, messaggi.data(), static_cast<unsigned>(quanti), 0);
    // A datagram the system refuses is dropped, as a lost one would be.
    primo += mandati > 0 ? static_cast<std::size_t>(mandati) : 1;
  }
  // Events go before messages, so that a channel opening in this round has set canale_ by the time
  // its first messages are matched against it.
  for (const auto& event : connessione_.take_events()) {
    if (const auto* s = std::get_if<canale::evento::Stato>(&event)) {
      if (s->stato == canale::StatoConnessione::fallita || s->stato == canale::StatoConnessione::chiusa) finito_ = true;
    } else if (const auto* a = std::get_if<canale::evento::CanaleAperto>(&event)) {
      // The offering side already knows its channel and insists on that id. The answering side has
      // none yet and adopts the first one that opens with the expected label.
      if ((!canale_ || *canale_ == a->canale) && connessione_.channel_label(a->canale) == kEtichettaFileDiretti) {
        canale_ = a->canale;
        aperto_ = true;
      }
    } else if (std::holds_alternative<canale::evento::CanaleChiuso>(event)) {
      finito_ = true;
    }
  }
  for (auto& message : connessione_.take_messages()) {
    if (!canale_ || message.canale != *canale_) continue;
    // The exchange speaks only binary: a text message is a peer that does not follow it, and
    // waiting for its silence would only hold the channel.
    if (!message.binario) {
      finito_ = true;
      continue;
    }
    // With 1024 messages unread, further ones are dropped, which bounds the memory held when the
    // reader falls behind.
    if (in_arrivo_.size() >= kMassimoInArrivo) continue;
    in_arrivo_.push_back(std::move(message.dati));
  }
}

// Flushes first, so that what the caller queued leaves before the receive waits.
void CanaleFileDiretto::pump_channel() {
  flush();
  // Taken once for the whole pump: a pair selected while it runs narrows the filter from the next
  // pump on.
  const auto accepted = accepted_remote_addresses();
  std::array<sockaddr_storage, kDatagrammiPerChiamata> da{};
  std::array<iovec, kDatagrammiPerChiamata> pezzi{};
  std::array<mmsghdr, kDatagrammiPerChiamata> messaggi{};
  for (int giro = 0; giro < kChiamatePerGiro; ++giro) {
    for (std::size_t i = 0; i < kDatagrammiPerChiamata; ++i) {
      pezzi[i] = {ricezione_.data() + i * kBufferDatagramma, kBufferDatagramma};
      // Reset each round, because the system overwrites the address length with that of the last
      // sender.
      messaggi[i] = {};
      messaggi[i].msg_hdr.msg_name = &da[i];
      messaggi[i].msg_hdr.msg_namelen = sizeof da[i];
      messaggi[i].msg_hdr.msg_iov = &pezzi[i];
      messaggi[i].msg_hdr.msg_iovlen = 1;
    }
    // Only the first receive waits: once datagrams come, what they call for goes out at once,
    // not a wait later, or every exchange with the peer would cost one more wait.
    const int attesa = giro == 0 ? MSG_WAITFORONE : MSG_DONTWAIT;
    // With nothing arriving, the 2 ms socket timeout ends this call with an error and the pump
    // goes on to the timers. Once one datagram is in, the call takes what else is queued without
    // waiting.
    const int presi = ::recvmmsg(presa_, messaggi.data(), kDatagrammiPerChiamata, attesa, nullptr);
    if (presi <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(presi); ++i) {
      const auto from = canale::Indirizzo::from_sockaddr(reinterpret_cast<const sockaddr*>(&da[i]));
      // The address is checked before the stack sees any byte, then STUN requests must also prove
      // the session's credentials.
      if (!from || std::ranges::find(accepted, *from) == accepted.end()) continue;
      const ByteView datagram(ricezione_.data() + i * kBufferDatagramma, messaggi[i].msg_len);
      if (canale::looks_like_stun(datagram) && !stun_passes(datagram, credenziali_attese_)) continue;
      connessione_.receive(datagram, *from, adesso_del_canale());
    }
    flush();
  }
  const auto now = adesso_del_canale();
  // Timers run even when nothing arrived, since a silent peer is when they matter; the flush after
  // them sends what they queued.
  if (const auto due = connessione_.next_timeout(); due && *due <= now) connessione_.handle_timeout(now);
  flush();
}

// Hands the message to the connection and does not touch the socket: the datagrams leave at the
// next flush or pump.
std::expected<void, std::string> CanaleFileDiretto::send_on_channel(ByteView message) {
  if (!canale_ || !aperto_) return std::unexpected(std::string("canale non aperto"));
  if (!connessione_.channel_exists(*canale_)) return std::unexpected(std::string("canale sparito"));
  return connessione_.send(*canale_, message, true, adesso_del_canale());
}

std::optional<std::size_t> CanaleFileDiretto::buffered() const {
  if (!canale_) return std::nullopt;
  return connessione_.buffered_amount(*canale_);
}

void CanaleFileDiretto::close() {
  connessione_.close(adesso_del_canale());
  // Without this flush, what the connection queued on closing would never leave. The descriptor
  // itself stays open until the destructor.
  flush();
}

std::optional<std::string> check_remote_description(std::string_view sdp, std::string_view impronta,
                                                    const canale::Indirizzo& locale) {
  std::size_t fingerprints = 0;
  for (const auto line : canale::sdp_lines(sdp)) {
    // One media section of another kind refuses the whole description rather than being cut out of
    // it.
    if (line.starts_with("m=") && !line.starts_with("m=application ")) return std::nullopt;
    if (!line.starts_with(kImpronta)) continue;
    const auto t = tokens(line.substr(kImpronta.size()));
    // Every fingerprint line has to match, not just one: a second line with another hash refuses
    // the description even after a good first one. Case does not matter in either token.
    if (t.size() < 2 || !regole::equals_ignoring_ascii_case(t[0], "sha-256") ||
        !regole::equals_ignoring_ascii_case(t[1], impronta)) {
      return std::nullopt;
    }
    ++fingerprints;
  }
  // A description without a fingerprint is bound to no certificate, so it is refused too.
  if (fingerprints == 0) return std::nullopt;
  return regole::filter_direct_file_candidates(sdp, ip_of(locale));
}

std::vector<canale::Indirizzo> candidate_addresses_of(std::string_view sdp) {
  std::vector<canale::Indirizzo> out;
  for (const auto line : canale::sdp_lines(sdp)) {
    // Only lines that parse count towards the limit; unreadable candidates are skipped and take no
    // place.
    if (out.size() == kMassimoAccettati) break;
    if (!line.starts_with(kCandidato)) continue;
    if (auto c = canale::Candidato::parse(line)) out.push_back(c->indirizzo);
  }
  return out;
}

bool has_server_reflexive_candidate(std::string_view sdp) {
  return std::ranges::any_of(canale::sdp_lines(sdp), [](std::string_view line) {
    return line.starts_with("a=candidate") && line.find(" typ srflx") != std::string_view::npos;
  });
}

// A prefix with nothing after it gives an empty string, which differs from none, the result when
// no line has the prefix.
std::optional<std::string> sdp_line_value(std::string_view sdp, std::string_view prefix) {
  for (const auto line : canale::sdp_lines(sdp)) {
    if (line.starts_with(prefix)) return std::string(regole::trim_white_space(line.substr(prefix.size())));
  }
  return std::nullopt;
}

}  // namespace qv::client
