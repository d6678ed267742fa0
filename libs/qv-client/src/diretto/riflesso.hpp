#pragma once
// The address under which a direct file's socket is seen from outside: before the channel
// offers or answers, its own socket asks at most two STUN servers, and the first usable answer
// adds one server-reflexive candidate. The whole attempt, names resolved included, stays
// within the STUN wait of the settings; every failure only leaves the host candidate.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diretto/canale_file.hpp"
#include "qv/canale/stun.hpp"

namespace qv::client {

inline constexpr std::uint16_t kPortaStun = 3478;
inline constexpr canale::Istante kRipetizioneStun{100};
inline constexpr std::size_t kIndirizziPerNome = 2;

struct ServerStun {
  std::string host;
  std::uint16_t porta = kPortaStun;
  friend bool operator==(const ServerStun&, const ServerStun&) = default;
};

// The host and port of a "stun:" URL in any letter case, its query ignored; none when it is
// unusable.
std::optional<ServerStun> parse_stun_url(std::string_view url);

// The socket addresses of each server as the system resolver gives them, at most
// kIndirizziPerNome a name, in order; names that do not resolve are skipped. Blocks.
std::vector<canale::Indirizzo> resolve_stun_servers(const std::vector<ServerStun>& servers);

// Of the resolved addresses, the first of the local address's family and the next one after it
// of that family.
std::vector<canale::Indirizzo> choose_stun_servers(const std::vector<canale::Indirizzo>& risolti, bool v6);

// One gathering's Binding requests to the chosen servers and what their answers end in, on the
// caller's clock. One transaction serves every repetition.
class ChiestaRiflessa {
 public:
  ChiestaRiflessa(std::vector<canale::Indirizzo> server, const canale::TransazioneStun& transazione,
                  const canale::Indirizzo& locale);

  // The servers the request goes to at `now`: all of them when nothing was sent yet or
  // kRipetizioneStun has passed since the last sending; none otherwise.
  std::vector<canale::Indirizzo> due(canale::Istante now);
  const Bytes& request() const { return richiesta_; }

  struct Fine {
    // None when the answer names no address we can offer.
    std::optional<canale::Indirizzo> mappato;
  };
  // A datagram received: none while the gathering goes on (not from a chosen server, not our
  // transaction's success, no mapped address), its end otherwise.
  std::optional<Fine> take(ByteView datagram, const canale::Indirizzo& from) const;

 private:
  std::vector<canale::Indirizzo> server_;
  canale::TransazioneStun transazione_;
  canale::Indirizzo locale_;
  Bytes richiesta_;
  std::optional<canale::Istante> ultimo_invio_;
};

// Asks the servers of `urls` over the channel's socket and adds at most one server-reflexive
// candidate to it, within `attesa` from the call. Silent on every failure.
void gather_server_reflexive(CanaleFileDiretto& canale, const std::vector<std::string>& urls,
                             std::chrono::milliseconds attesa);

}  // namespace qv::client
