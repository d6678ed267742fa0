/*
 * Plays the router with one thread, started by the constructor, that polls the search socket, the
 * HTTP listener and an eventfd, and handles one datagram or connection a pass. A client's path
 * runs through it: a search gets the description's address, the description names the control
 * path, and a POST there gets a success. Each request is recorded under the mutex before its
 * answer goes out, and the condition variable wakes the tests that wait on the record. The
 * destructor signals the eventfd, joins the thread and only then closes the sockets.
 */
#include "sistema/webrtc/router_di_prova.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

// The group address and port on which SSDP searches are sent; a router listening elsewhere would
// not be found.
constexpr const char* kGruppoSsdp = "239.255.255.250";
constexpr std::uint16_t kPortaSsdp = 1900;
// Generous, for a machine loaded by a whole build; the waits end as soon as their condition holds.
constexpr auto kAttesaDelRouter = 60s;
// A client that stalls mid-request is dropped after this, so the router never hangs on one.
constexpr int kAttesaDellaRichiestaMs = 10'000;

// The three identifiers go both into the description and into the search answers, and must agree
// there: a client may match the USN of an answer with the UDN of the device it reads.
constexpr const char* kUdnRadice = "uuid:7a0c5e51-0d1e-4c6e-9b1a-000000000001";
constexpr const char* kUdnWan = "uuid:7a0c5e51-0d1e-4c6e-9b1a-000000000002";
constexpr const char* kUdnConnessione = "uuid:7a0c5e51-0d1e-4c6e-9b1a-000000000003";
constexpr const char* kServizioIp = "urn:schemas-upnp-org:service:WANIPConnection:1";

// What the description declares, as a search names it, and the device that answers for it.
struct VoceDelRouter {
  const char* obiettivo;
  const char* udn;
};
// Keep this table in step with the device and service types in description_of_the_router: a type
// missing here is declared there but cannot be found by searching for it.
constexpr VoceDelRouter kVociDelRouter[] = {
    {"upnp:rootdevice", kUdnRadice},
    {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", kUdnRadice},
    {"urn:schemas-upnp-org:device:WANDevice:1", kUdnWan},
    {"urn:schemas-upnp-org:device:WANConnectionDevice:1", kUdnConnessione},
    {kServizioIp, kUdnConnessione},
};

// The WAN connection service sits three devices deep, as the gateway's device tree requires. The
// control URL is relative and must match the path that answer_to accepts. The service and event
// paths are named but not served: answer_to gives 404 for them.
std::string description_of_the_router() {
  return fmt::format(
      R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Router di prova</friendlyName><manufacturer>prova</manufacturer><modelName>prova</modelName>
<UDN>{}</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<friendlyName>WAN</friendlyName><manufacturer>prova</manufacturer><modelName>prova</modelName>
<UDN>{}</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<friendlyName>Connessione WAN</friendlyName><manufacturer>prova</manufacturer><modelName>prova</modelName>
<UDN>{}</UDN>
<serviceList><service>
<serviceType>{}</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<SCPDURL>/servizio.xml</SCPDURL><controlURL>/controllo</controlURL><eventSubURL>/eventi</eventSubURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)",
      kUdnRadice, kUdnWan, kUdnConnessione, kServizioIp);
}

// The value of the header in an HTTP-like message, its name in any case; none when absent.
std::optional<std::string> header_of(std::string_view messaggio, std::string_view nome) {
  const auto uguali = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // The search starts at the first line end, so the request or status line is never taken for a
  // header.
  for (std::size_t inizio = messaggio.find("\r\n"); inizio != std::string_view::npos;) {
    inizio += 2;
    const std::size_t fine = messaggio.find("\r\n", inizio);
    const std::string_view riga =
        messaggio.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio);
    if (riga.empty()) break;  // the body begins
    const std::size_t due_punti = riga.find(':');
    // Without a colon due_punti is npos and cannot equal the name's length, so std::equal runs
    // only when the line has at least that many characters. Comparing lengths also keeps "ST" from
    // matching "HOST" or "STX".
    if (due_punti == nome.size() && std::equal(nome.begin(), nome.end(), riga.begin(), uguali)) {
      // Spaces and double quotes go from both ends: SOAP clients send the action quoted, and
      // answer_to needs it bare.
      std::string_view valore = riga.substr(due_punti + 1);
      while (!valore.empty() && (valore.front() == ' ' || valore.front() == '"')) valore.remove_prefix(1);
      while (!valore.empty() && (valore.back() == ' ' || valore.back() == '"')) valore.remove_suffix(1);
      return std::string(valore);
    }
    // Back to the CRLF that ended this line, which the loop steps over; npos here means that was
    // the last line, and ends the loop.
    inizio = fine;
  }
  return std::nullopt;
}

std::string_view first_line_of(std::string_view messaggio) { return messaggio.substr(0, messaggio.find("\r\n")); }

void answer_the_search(int socket, const sockaddr_in& a, const std::string& obiettivo, unsigned porta_http) {
  for (const VoceDelRouter& voce : kVociDelRouter) {
    // A search for "ssdp:all" gets one answer for each entry, five in all, each naming the entry's
    // own target; any other gets the entry it equals, or silence.
    if (obiettivo != "ssdp:all" && obiettivo != voce.obiettivo) continue;
    const std::string risposta = fmt::format(
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://127.0.0.1:{}/descrizione.xml\r\n"
        "SERVER: Linux/6 UPnP/1.0 router-di-prova/1\r\nST: {}\r\nUSN: {}::{}\r\n\r\n",
        porta_http, voce.obiettivo, voce.udn, voce.obiettivo);
    ::sendto(socket, risposta.data(), risposta.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
}

// The request on the connection, headers and body; none when it stalls or ends first.
std::optional<std::string> read_the_request(int connessione) {
  std::string letta;
  std::optional<std::size_t> intera;
  // Until the headers are complete the length is unknown, so reading goes on; after that it stops
  // once the body is in. A request may arrive in any number of pieces.
  while (!intera || letta.size() < *intera) {
    pollfd attesa{connessione, POLLIN, 0};
    // The limit applies to each wait for more bytes, not to the request as a whole.
    if (::poll(&attesa, 1, kAttesaDellaRichiestaMs) != 1) return std::nullopt;
    char pezzo[4096];
    const ssize_t n = ::recv(connessione, pezzo, sizeof pezzo, 0);
    // Zero means that the client closed its side before the request was complete.
    if (n <= 0) return std::nullopt;
    letta.append(pezzo, static_cast<std::size_t>(n));
    const std::size_t fine_delle_intestazioni = letta.find("\r\n\r\n");
    if (!intera && fine_delle_intestazioni != std::string::npos) {
      std::size_t corpo = 0;
      if (const auto lunghezza = header_of(letta, "Content-Length")) {
        // A length that does not start with a digit, or does not fit in size_t, drops the request.
        if (std::from_chars(lunghezza->data(), lunghezza->data() + lunghezza->size(), corpo).ec != std::errc{})
          return std::nullopt;
      }
      // The 4 is the blank line's CRLFCRLF: with it found at offset 200 and a Content-Length of
      // 50, the request is whole at 254 bytes. Without the header the body counts as empty.
      intera = fine_delle_intestazioni + 4 + corpo;
    }
  }
  return letta;
}

// What the router answers: its description, and success to each action sent to its control.
std::string answer_to(std::string_view metodo, std::string_view percorso, const std::optional<std::string>& azione) {
  std::string corpo;
  if (metodo == "GET" && percorso == "/descrizione.xml") {
    corpo = description_of_the_router();
  } else if (metodo == "POST" && percorso == "/controllo" && azione && azione->find('#') != std::string::npos) {
    // An action is "<service type>#<name>":
    // "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping" gives the reply
    // AddPortMappingResponse in that service's namespace. The name is not checked, so an unknown
    // action succeeds too.
    const std::string servizio = azione->substr(0, azione->find('#'));
    const std::string nome = azione->substr(azione->find('#') + 1);
    // The one action whose reply carries a value; the address is from a range reserved for
    // documentation, so it is no real host's.
    const std::string valori =
        nome == "GetExternalIPAddress" ? "<NewExternalIPAddress>192.0.2.1</NewExternalIPAddress>" : "";
    corpo = fmt::format(
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
        R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:{}Response xmlns:u="{}">{}</u:{}Response>)"
        "</s:Body></s:Envelope>",
        nome, servizio, valori, nome);
  } else {
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      corpo.size(), corpo);
}

// send may take only part of the text, so the rest is sent again from where it stopped.
// MSG_NOSIGNAL turns a connection closed by the client into an error return; otherwise SIGPIPE
// would end the test program.
void send_all(int connessione, std::string_view testo) {
  while (!testo.empty()) {
    const ssize_t n = ::send(connessione, testo.data(), testo.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    testo.remove_prefix(static_cast<std::size_t>(n));
  }
}

sockaddr_in address_of(const char* ip, std::uint16_t porta) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

}  // namespace

RouterDiProva::RouterDiProva() {
  ssdp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  risposte_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  http_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sveglia_ = ::eventfd(0, EFD_CLOEXEC);
  const int si = 1;
  // Bound to the group's own address, the search socket receives what is sent to the group and not
  // unicast datagrams to the same port.
  const sockaddr_in gruppo = address_of(kGruppoSsdp, kPortaSsdp);
  // Port 0 lets the system choose a free one for the answers and for HTTP.
  const sockaddr_in locale = address_of("127.0.0.1", 0);
  ip_mreq adesione{};
  adesione.imr_multiaddr = gruppo.sin_addr;
  adesione.imr_interface = locale.sin_addr;
  socklen_t lunghezza = sizeof locale;
  sockaddr_in ascolto{};
  // The chain stops at the first failure, so errno still tells of that call. SO_REUSEADDR must
  // come before bind to have effect, and getsockname after it, when the HTTP port is known.
  const bool pronto = ssdp_ >= 0 && risposte_ >= 0 && http_ >= 0 && sveglia_ >= 0 &&
                      ::setsockopt(ssdp_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si) == 0 &&
                      ::bind(ssdp_, reinterpret_cast<const sockaddr*>(&gruppo), sizeof gruppo) == 0 &&
                      ::setsockopt(ssdp_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &adesione, sizeof adesione) == 0 &&
                      ::bind(risposte_, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) == 0 &&
                      ::bind(http_, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) == 0 &&
                      ::listen(http_, 16) == 0 &&
                      ::getsockname(http_, reinterpret_cast<sockaddr*>(&ascolto), &lunghezza) == 0;
  if (!pronto) {
    // Saved before the closes, which may overwrite errno. The closes are done here because a
    // constructor that throws has no destructor run.
    const int perche = errno;
    for (const int s : {ssdp_, risposte_, http_, sveglia_}) {
      if (s >= 0) ::close(s);
    }
    throw std::runtime_error(fmt::format("il router di prova non si apre: errno {}", perche));
  }
  porta_http_ = ntohs(ascolto.sin_port);
  // Last, since the thread uses the sockets and porta_http_ without a lock; none of them changes
  // while it runs.
  filo_ = std::thread([this] { gira(); });
}

RouterDiProva::~RouterDiProva() {
  const std::uint64_t uno = 1;
  // Without the wake-up the thread would stay in poll and join would never return, so a failed
  // write ends the program instead.
  if (::write(sveglia_, &uno, sizeof uno) != sizeof uno) std::terminate();
  // A request being read is finished or dropped first, so this can take as long as its client
  // stalls.
  filo_.join();
  for (const int s : {ssdp_, risposte_, http_, sveglia_}) ::close(s);
}

void RouterDiProva::annota(std::string richiesta) {
  std::lock_guard l(m_);
  richieste_.push_back(std::move(richiesta));
  cv_.notify_all();
}

void RouterDiProva::gira() {
  for (;;) {
    pollfd attese[] = {{ssdp_, POLLIN, 0}, {http_, POLLIN, 0}, {sveglia_, POLLIN, 0}};
    if (::poll(attese, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the sockets, so that waiting traffic cannot delay the end.
    if (attese[2].revents != 0) return;
    // The searches first: any that came before the test's own is recorded before it.
    if ((attese[0].revents & POLLIN) != 0) {
      char datagramma[4096];
      sockaddr_in mittente{};
      socklen_t lunghezza = sizeof mittente;
      const ssize_t n =
          ::recvfrom(ssdp_, datagramma, sizeof datagramma, 0, reinterpret_cast<sockaddr*>(&mittente), &lunghezza);
      if (n > 0) {
        const std::string_view testo(datagramma, static_cast<std::size_t>(n));
        const auto obiettivo = header_of(testo, "ST");
        if (testo.starts_with("M-SEARCH") && obiettivo) {
          annota("M-SEARCH " + *obiettivo);
          answer_the_search(risposte_, mittente, *obiettivo, porta_http_);
        } else {
          // Anything else sent to the group, such as a NOTIFY, or a search without a target, is
          // recorded by its first line and gets no answer.
          annota(std::string(first_line_of(testo)));
        }
      }
      // Back to poll before any connection is accepted: HTTP is served only when no search is
      // waiting.
      continue;
    }
    if ((attese[1].revents & POLLIN) != 0) {
      const int connessione = ::accept4(http_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connessione < 0) continue;
      if (const auto richiesta = read_the_request(connessione)) {
        const std::string_view riga = first_line_of(*richiesta);
        const std::string_view metodo = riga.substr(0, riga.find(' '));
        // With no space in the line the method is all of it: for "GET" the offset is min(3, 4) = 3
        // and the path is empty, where substr(4) would throw.
        std::string_view percorso = riga.substr(std::min(riga.size(), metodo.size() + 1));
        percorso = percorso.substr(0, percorso.find(' '));
        const auto azione = header_of(*richiesta, "SOAPACTION");
        // Recorded before the answer is sent, so a client that has its answer is already in the
        // record.
        annota(fmt::format("{} {}{}{}", metodo, percorso, azione ? " " : "", azione.value_or("")));
        send_all(connessione, answer_to(metodo, percorso, azione));
      }
      ::close(connessione);
    }
  }
}

std::optional<std::vector<std::string>> RouterDiProva::richieste_fin_qui() {
  // The counter makes each mark new, so the wait cannot be met by the mark of an earlier call. The
  // mark is no target of the router's, so it gets no answer.
  const std::string segno = fmt::format("urn:morvane-prova:segno:{}", ++segni_);
  const std::string ricerca =
      fmt::format("M-SEARCH * HTTP/1.1\r\nHOST: {}:{}\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: {}\r\n\r\n",
                  kGruppoSsdp, kPortaSsdp, segno);
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const in_addr loopback{htonl(INADDR_LOOPBACK)};
  const sockaddr_in gruppo = address_of(kGruppoSsdp, kPortaSsdp);
  // The outgoing interface is set to the loopback, where the router joined the group; otherwise
  // routing would choose it.
  const bool mandata = s >= 0 && ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) == 0 &&
                       ::sendto(s, ricerca.data(), ricerca.size(), 0, reinterpret_cast<const sockaddr*>(&gruppo),
                                sizeof gruppo) == static_cast<ssize_t>(ricerca.size());
  if (s >= 0) ::close(s);
  if (!mandata) return std::nullopt;
  const std::string attesa = "M-SEARCH " + segno;
  std::unique_lock l(m_);
  // Searched afresh each time, under the lock: an iterator kept across the wait could be
  // invalidated by annota's push_back.
  const auto sua = [&] { return std::find(richieste_.begin(), richieste_.end(), attesa); };
  if (!cv_.wait_for(l, kAttesaDelRouter, [&] { return sua() != richieste_.end(); })) return std::nullopt;
  // The record is not cleared: a second call returns the earlier requests again, with the first
  // call's mark among them.
  return std::vector<std::string>(richieste_.begin(), sua());
}

// Requests recorded before the call count too. The condition runs with the mutex held, so it must
// not call back into this object.
bool RouterDiProva::aspetta(const std::function<bool(const std::string&)>& condizione) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, kAttesaDelRouter,
                      [&] { return std::any_of(richieste_.begin(), richieste_.end(), condizione); });
}

}  // namespace qv::desktop::test
