/*
 * Finds out how a direct file's socket looks from outside by asking STUN servers. The URLs are
 * parsed, their names resolved on a separate thread, and up to two addresses of the socket's own
 * family chosen; ChiestaRiflessa then says when to send and which datagram ends the wait.
 * gather_server_reflexive runs these steps in turn on the calling thread under one deadline, and
 * uses the channel's own socket because a mapped address holds for the socket that asked.
 */
#include "diretto/riflesso.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "qv/crypto/random.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::client {

namespace {

using Orologio = std::chrono::steady_clock;

// Up to five digits after an optional "+", within 16 bits.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // At most five digits reach this point, so the largest value is 99999: it fits an unsigned, the
  // conversion cannot fail, and only the 16-bit range is left to check. 65535 passes, 65536 does
  // not.
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The resolver's answer, handed over once; a late one finds nobody waiting and is dropped.
struct Risoluzione {
  std::mutex mutex;
  std::condition_variable arrivata;
  std::optional<std::vector<canale::Indirizzo>> indirizzi;
};

// Names are resolved on a thread of their own, so that a slow resolver costs no more than the
// wait; none when the thread does not start or the answer comes after `scadenza`.
std::optional<std::vector<canale::Indirizzo>> resolve_until(std::vector<ServerStun> server,
                                                            Orologio::time_point scadenza) {
  // Shared with the thread because either side may finish first: after a timeout this function
  // returns while the thread still needs somewhere to write.
  auto slot = std::make_shared<Risoluzione>();
  try {
    std::thread([server = std::move(server), slot] {
      auto indirizzi = resolve_stun_servers(server);
      {
        std::lock_guard lock(slot->mutex);
        slot->indirizzi = std::move(indirizzi);
      }
      // Detached since getaddrinfo cannot be interrupted; joining would bring back the wait that
      // the deadline is there to bound.
      slot->arrivata.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(slot->mutex);
  // The predicate covers an answer that came before the wait began as well as spurious wakeups.
  // After a timeout the slot is still empty, and that empty value is what gets returned.
  slot->arrivata.wait_until(lock, scadenza, [&] { return slot->indirizzi.has_value(); });
  return std::move(slot->indirizzi);
}

}  // namespace

std::optional<ServerStun> parse_stun_url(std::string_view url) {
  url = regole::trim_white_space(url);
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !regole::equals_ignoring_ascii_case(url.substr(0, colon), "stun")) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  // The query goes before the host and port are split: "stun:host:3479?transport=udp" becomes
  // "host:3479". Without a "?" find gives npos and the whole text stays.
  rest = rest.substr(0, rest.find('?'));
  if (rest.starts_with("//")) rest.remove_prefix(2);
  ServerStun out;
  std::string_view port_text;
  // An IPv6 address has colons of its own, so it is accepted only in brackets, where the port
  // separator can't be mistaken.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(rest.substr(1, close - 1));
    const auto after = rest.substr(close + 1);
    // The brackets must hold a literal IP address, and only a port may follow them; the 0 is a
    // filler port for the check.
    if (!canale::Indirizzo::from_ip_text(out.host, 0) || (!after.empty() && !after.starts_with(':'))) {
      return std::nullopt;
    }
    if (!after.empty()) port_text = after.substr(1);
    // A colon with nothing after it is refused rather than read as the default port.
    if (!after.empty() && port_text.empty()) return std::nullopt;
  } else {
    const auto sep = rest.find(':');
    // A second colon outside brackets means a bare IPv6 address or a malformed port, and both are
    // refused.
    if (sep != std::string_view::npos && rest.find(':', sep + 1) != std::string_view::npos) return std::nullopt;
    out.host = std::string(rest.substr(0, sep));
    if (sep != std::string_view::npos) {
      port_text = rest.substr(sep + 1);
      if (port_text.empty()) return std::nullopt;
    }
  }
  if (out.host.empty()) return std::nullopt;
  if (!port_text.empty()) {
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    out.porta = *port;
  }
  return out;
}

std::vector<canale::Indirizzo> resolve_stun_servers(const std::vector<ServerStun>& servers) {
  std::vector<canale::Indirizzo> out;
  for (const auto& s : servers) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // The port is already a number, so the resolver must not look it up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // A name that fails yields no list to free, so going on to the next server leaks nothing.
    if (getaddrinfo(s.host.c_str(), std::to_string(s.porta).c_str(), &hints, &found) != 0) continue;
    std::size_t taken = 0;
    // Only addresses that convert count towards the limit; an entry of another family is passed
    // over and does not use up a place.
    for (const addrinfo* a = found; a != nullptr && taken < kIndirizziPerNome; a = a->ai_next) {
      if (auto indirizzo = canale::Indirizzo::from_sockaddr(a->ai_addr)) {
        out.push_back(*indirizzo);
        ++taken;
      }
    }
    freeaddrinfo(found);
  }
  return out;
}

std::vector<canale::Indirizzo> choose_stun_servers(const std::vector<canale::Indirizzo>& risolti, bool v6) {
  std::vector<canale::Indirizzo> out;
  for (const auto& a : risolti) {
    if (a.v6 != v6) continue;
    out.push_back(a);
    if (out.size() == 2) break;
  }
  return out;
}

ChiestaRiflessa::ChiestaRiflessa(std::vector<canale::Indirizzo> server, const canale::TransazioneStun& transazione,
                                 const canale::Indirizzo& locale)
    : server_(std::move(server)),
      transazione_(transazione),
      locale_(locale),
      richiesta_(
          canale::CostruttoreStun(canale::kMetodoBinding, canale::ClasseStun::richiesta, transazione).finish()) {}

std::vector<canale::Indirizzo> ChiestaRiflessa::due(canale::Istante now) {
  // With a repetition of 100 ms, a first call at 0 sends, one at 60 gets an empty list, and one at
  // 100 sends again. The time is noted here, so the caller must send to what it is given.
  if (ultimo_invio_ && now - *ultimo_invio_ < kRipetizioneStun) return {};
  ultimo_invio_ = now;
  return server_;
}

std::optional<ChiestaRiflessa::Fine> ChiestaRiflessa::take(ByteView datagram, const canale::Indirizzo& from) const {
  // The source is checked before parsing, since other datagrams can reach the same socket.
  if (std::ranges::find(server_, from) == server_.end()) return std::nullopt;
  const auto message = canale::parse_stun(datagram);
  if (!message || message->metodo != canale::kMetodoBinding || message->classe != canale::ClasseStun::successo ||
      message->transazione != transazione_) {
    return std::nullopt;
  }
  const auto mappato = message->xor_mapped_address();
  if (!mappato) return std::nullopt;
  // A valid answer with an unusable address still ends the gathering, with no candidate: another
  // family than the local one, port 0 or the unspecified address could not be offered to the peer.
  if (mappato->v6 != locale_.v6 || mappato->porta == 0 || mappato->unspecified()) return Fine{};
  return Fine{*mappato};
}

void gather_server_reflexive(CanaleFileDiretto& canale, const std::vector<std::string>& urls,
                             std::chrono::milliseconds attesa) {
  if (urls.empty()) return;
  // Taken before resolving, so a slow resolver eats into the time left for the exchange and the
  // total stays the same.
  const auto scadenza = Orologio::now() + attesa;
  std::vector<ServerStun> server;
  for (const auto& url : urls) {
    if (auto s = parse_stun_url(url)) server.push_back(std::move(*s));
  }
  if (server.empty()) return;
  const auto risolti = resolve_until(std::move(server), scadenza);
  if (!risolti) return;
  auto scelti = choose_stun_servers(*risolti, canale.local_address().v6);
  if (scelti.empty()) return;
  canale::TransazioneStun transazione{};
  system_random().fill(transazione);
  ChiestaRiflessa chiesta(std::move(scelti), transazione, canale.local_address());
  while (Orologio::now() < scadenza) {
    for (const auto& s : chiesta.due(adesso_del_canale())) canale.send_raw(s, chiesta.request());
    const auto arrivato = canale.receive_raw();
    // Nothing received, or a datagram that is not our answer, leads back to the loop's head, where
    // the deadline is checked and the request may be repeated.
    if (!arrivato) continue;
    const auto fine = chiesta.take(arrivato->second, arrivato->first);
    if (!fine) continue;
    if (fine->mappato) (void)canale.add_server_reflexive_candidate(*fine->mappato);
    return;
  }
}

}  // namespace qv::client
