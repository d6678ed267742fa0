// What reaches a direct file's socket as STUN, and the STUN servers' URLs the service names. The
// first byte chooses: 0 a URL, 1 a datagram from one of the two servers asked (or from anyone
// else, by the second byte), answering the gathering's request, 2 a datagram from the peer,
// checked against the session's credentials (or with none yet, by the second byte).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "broken.hpp"
#include "diretto/canale_file.hpp"
#include "diretto/riflesso.hpp"
#include "qv/canale/stun.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
namespace st = canale::attributo_stun;

// Feeds STUN input to the client's parsers and checks what they accept against rules worked out
// here. The entry point sends a datagram either to check_answer, which plays a server's reply to a
// gathering, or to check_peer, which plays the other end of a session; URLs go to check_url. The
// seeds are built with the same transaction and credentials the checks expect, so they reach past
// the first comparisons, and changing either constant changes both sides together.
constexpr canale::TransazioneStun kTransazione = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The first half is the username a request must carry, the second the password that keys its
// integrity.
const client::CredenzialiStun kCredenziali{"nostro:loro", "una password di ventidue"};

canale::Indirizzo indirizzo(std::string_view ip, std::uint16_t porta) {
  return canale::Indirizzo::from_ip_text(ip, porta).value();
}

// The position matters: check_answer uses 0 and 1 as indexes here, and the size itself, 2, stands
// for a sender that was not asked.
const std::vector<canale::Indirizzo>& servers() {
  static const std::vector<canale::Indirizzo> s = {indirizzo("192.0.2.1", 3478), indirizzo("192.0.2.2", 19302)};
  return s;
}

const canale::Indirizzo& locale() {
  static const auto l = indirizzo("192.168.1.20", 40000);
  return l;
}

void check_url(std::string_view url) {
  const auto server = client::parse_stun_url(url);
  if (!server) return;
  if (server->host.empty()) fuzz::broken("a STUN URL taken without a host");
  // Written again with its port, it reads as the same server.
  const bool ip6 = server->host.find(':') != std::string::npos;
  const std::string scritto = "stun://" + (ip6 ? "[" + server->host + "]" : server->host) + ":" +
                              std::to_string(server->porta);
  // Both sides are optionals, so a rewritten URL that no longer parses counts as a difference too.
  if (client::parse_stun_url(scritto) != server) fuzz::broken("a STUN server written again reads otherwise");
}

void check_answer(ByteView datagram, std::size_t da) {
  // Made anew for each input, so no state passes from one datagram to the next.
  const client::ChiestaRiflessa chiesta(servers(), kTransazione, locale());
  const auto from = da < servers().size() ? servers()[da] : indirizzo("192.0.2.9", 3478);
  const auto fine = chiesta.take(datagram, from);
  if (!fine) return;
  if (da >= servers().size()) fuzz::broken("an answer from no server asked ended the gathering");
  // The gathering may end without an address, and then nothing more is asked. An address that is
  // given must be of the local socket's family, here IPv4, with a real port and host.
  if (fine->mappato && (fine->mappato->v6 != locale().v6 || fine->mappato->porta == 0 || fine->mappato->unspecified())) {
    fuzz::broken("a mapped address we cannot offer was taken");
  }
}

void check_peer(ByteView datagram, bool con_credenziali) {
  const auto attese = con_credenziali ? std::optional(kCredenziali) : std::nullopt;
  if (!client::stun_passes(datagram, attese)) return;
  const auto messaggio = canale::parse_stun(datagram);
  if (!messaggio) fuzz::broken("a datagram that is no STUN passed");
  // Only requests are held to the credentials; other classes need only parse. With no credentials
  // known yet, any request that passes is a failure.
  if (messaggio->classe == canale::ClasseStun::richiesta &&
      (!attese || messaggio->username() != attese->first || !messaggio->integrity_verifies(as_bytes(attese->second)))) {
    fuzz::broken("a request passed without the session's credentials");
  }
}

Bytes seed(std::uint8_t scelta, std::uint8_t seconda, ByteView resto) {
  Bytes out{scelta, seconda};
  out.insert(out.end(), resto.begin(), resto.end());
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  using canale::ClasseStun;
  using canale::CostruttoreStun;
  const auto risposta = CostruttoreStun(canale::kMetodoBinding, ClasseStun::successo, kTransazione)
                            .add_xor_address(st::kXorMappedAddress, indirizzo("203.0.113.7", 51000))
                            .finish_with_fingerprint();
  const auto in_v6 = CostruttoreStun(canale::kMetodoBinding, ClasseStun::successo, kTransazione)
                         .add_xor_address(st::kXorMappedAddress, indirizzo("2001:db8::7", 51000))
                         .finish();
  const auto rifiuto = CostruttoreStun(canale::kMetodoBinding, ClasseStun::errore, kTransazione)
                           .add_error_code(420, "Unknown Attribute")
                           .finish();
  // The order of calls counts: the integrity covers the attributes added before it, and the
  // fingerprint closes the message.
  const auto richiesta = CostruttoreStun(canale::kMetodoBinding, ClasseStun::richiesta, kTransazione)
                             .add_text(st::kUsername, kCredenziali.first)
                             .add_u32(st::kPriority, 1'853'824'767)
                             .add_u64(st::kIceControlling, 42)
                             .add(st::kUseCandidate, {})
                             .add_integrity(as_bytes(kCredenziali.second))
                             .finish_with_fingerprint();
  // The password is right and only the username is another session's, so the name check alone has
  // to turn it away.
  const auto altrui = CostruttoreStun(canale::kMetodoBinding, ClasseStun::richiesta, kTransazione)
                          .add_text(st::kUsername, "altro:loro")
                          .add_integrity(as_bytes(kCredenziali.second))
                          .finish_with_fingerprint();
  return {seed(0, 0, as_bytes("stun:stun.morvane.it:3478")),
          seed(0, 0, as_bytes(" STUN://[2001:db8::1]:+19302?transport=udp")),
          seed(0, 0, as_bytes("stun:127.0.0.1")),
          seed(1, 0, risposta),
          seed(1, 1, in_v6),
          seed(1, 2, risposta),
          seed(1, 0, rifiuto),
          seed(2, 1, richiesta),
          seed(2, 0, richiesta),
          seed(2, 1, altrui),
          seed(2, 1, risposta)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two bytes are read as selectors, and size - 2 would wrap on anything shorter.
  if (size < 2) return 0;
  const ByteView resto(data + 2, size - 2);
  switch (data[0] % 3) {
    case 0:
      check_url(as_text(ByteView(data + 1, size - 1)));
      break;
    case 1:
      // With two servers the modulo gives 0 to 2: byte 5 becomes 2, the stranger.
      check_answer(resto, data[1] % (servers().size() + 1));
      break;
    default:
      check_peer(resto, data[1] % 2 == 1);
      break;
  }
  return 0;
}
