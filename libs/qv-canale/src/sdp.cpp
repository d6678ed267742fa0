/*
 * Reads and writes the session description that offers or answers one WebRTC data channel, and the
 * ICE candidate lines inside it. Parsing splits the text into trimmed lines and handles each by
 * its prefix, collecting values as it goes; what must be present is judged after the last line, so
 * the order of different attributes does not matter. Candidates make the round trip through parse
 * and line, and text writes a whole description back. The line and token helpers return views into
 * the caller's text, which must outlive them.
 */
#include "qv/canale/sdp.hpp"

#include <charconv>

#include "maiuscole.hpp"

namespace qv::canale {

namespace {

constexpr std::string_view kSpazi = " \t\r\n";

std::string_view trim_sdp(std::string_view s) {
  auto first = s.find_first_not_of(kSpazi);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpazi);
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> tokens_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The whole text must be the number: an empty string, "12x" and, for 16 bits, 65536 give nothing.
template <typename T>
std::optional<T> number_of(std::string_view s) {
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string_view type_name(TipoCandidato tipo) {
  switch (tipo) {
    case TipoCandidato::host: return "host";
    case TipoCandidato::srflx: return "srflx";
    case TipoCandidato::prflx: return "prflx";
    case TipoCandidato::relay: return "relay";
  }
  return "host";
}

// Ranks direct paths over relayed ones; make puts this in the top byte of the priority, where it
// outweighs the rest.
std::uint32_t type_preference(TipoCandidato tipo) {
  switch (tipo) {
    case TipoCandidato::host: return 126;
    case TipoCandidato::prflx: return 110;
    case TipoCandidato::srflx: return 100;
    case TipoCandidato::relay: return 0;
  }
  return 0;
}

}  // namespace

// Both LF and CRLF endings work, because trimming removes the CR. Blank lines are left out, as is
// the empty rest after a final newline.
std::vector<std::string_view> sdp_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                  : end - start);
    line = trim_sdp(line);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

Candidato Candidato::make(TipoCandidato tipo, const Indirizzo& indirizzo,
                          std::optional<Indirizzo> correlato) {
  Candidato out;
  out.tipo = tipo;
  out.indirizzo = indirizzo;
  out.correlato = correlato;
  // For a host candidate with component 1 this is 126 * 2^24 + 65535 * 256 + 255 = 2130706431. The
  // component must lie between 1 and 256 for its share to fit the low byte.
  out.priorita = (type_preference(tipo) << 24) | (65535u << 8) | (256u - out.componente);
  // One foundation per type and base address (FNV-1a over both).
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 16777619u; };
  mix(static_cast<std::uint8_t>(tipo));
  // The port stays out, so candidates of one type on the same base address share a foundation
  // whatever their ports.
  const Indirizzo& base = correlato ? *correlato : indirizzo;
  for (auto b : base.ip) mix(b);
  out.fondazione = std::to_string(h % 1000000000u);
  return out;
}

// Takes the line with or without its "a=". A form it cannot use gives nothing, so the caller can
// skip that candidate and keep the rest.
std::optional<Candidato> Candidato::parse(std::string_view line) {
  line = trim_sdp(line);
  if (line.starts_with("a=")) line.remove_prefix(2);
  if (!line.starts_with("candidate:")) return std::nullopt;
  line.remove_prefix(10);
  auto t = tokens_of(line);
  if (t.size() < 8 || t[6] != "typ") return std::nullopt;
  if (!equal_ignoring_case(t[2], "udp")) return std::nullopt;
  auto component = number_of<std::uint32_t>(t[1]);
  auto priority = number_of<std::uint32_t>(t[3]);
  auto port = number_of<std::uint16_t>(t[5]);
  if (!component || !priority || !port) return std::nullopt;
  // The address must be numeric; a host name, such as an mDNS one, refuses the candidate.
  auto address = Indirizzo::from_ip_text(t[4], *port);
  if (!address) return std::nullopt;
  Candidato out;
  out.fondazione = std::string(t[0]);
  out.componente = *component;
  out.priorita = *priority;
  out.indirizzo = *address;
  if (t[7] == "host") {
    out.tipo = TipoCandidato::host;
  } else if (t[7] == "srflx") {
    out.tipo = TipoCandidato::srflx;
  } else if (t[7] == "prflx") {
    out.tipo = TipoCandidato::prflx;
  } else if (t[7] == "relay") {
    out.tipo = TipoCandidato::relay;
  } else {
    return std::nullopt;
  }
  // What follows comes in pairs of name and value, hence the step of 2. The related address needs
  // four tokens, so with 12 in all i = 8 still fits. An unreadable one is left out without
  // refusing the candidate.
  for (std::size_t i = 8; i + 3 < t.size(); i += 2) {
    if (t[i] == "raddr" && t[i + 2] == "rport") {
      if (auto rport = number_of<std::uint16_t>(t[i + 3]))
        out.correlato = Indirizzo::from_ip_text(t[i + 1], *rport);
      break;
    }
  }
  return out;
}

std::string Candidato::line() const {
  std::string out = "candidate:" + fondazione + " " + std::to_string(componente) + " udp " +
                    std::to_string(priorita) + " " + indirizzo.ip_text() + " " +
                    std::to_string(indirizzo.porta) + " typ " + std::string(type_name(tipo));
  if (correlato)
    out += " raddr " + correlato->ip_text() + " rport " + std::to_string(correlato->porta);
  return out;
}

// The order is fixed by SDP: session lines come first, and what follows the m= line belongs to
// that section.
std::string DescrizioneSdp::text() const {
  std::string setup_text = setup == SetupDtls::actpass  ? "actpass"
                           : setup == SetupDtls::active ? "active"
                                                        : "passive";
  std::string out;
  auto add = [&out](std::string_view line) {
    out += line;
    out += "\r\n";
  };
  add("v=0");
  add("o=- " + std::to_string(sessione) + " 2 IN IP4 127.0.0.1");
  add("s=-");
  add("t=0 0");
  add("a=group:BUNDLE " + mid);
  add("a=msid-semantic: WMS");
  add("m=application 9 UDP/DTLS/SCTP webrtc-datachannel");
  add("c=IN IP4 0.0.0.0");
  add("a=ice-ufrag:" + ufrag);
  add("a=ice-pwd:" + pwd);
  add("a=fingerprint:sha-256 " + impronta);
  add("a=setup:" + setup_text);
  add("a=mid:" + mid);
  add("a=sctp-port:" + std::to_string(porta_sctp));
  add("a=max-message-size:" + std::to_string(dimensione_massima));
  for (const auto& c : candidati) add("a=" + c.line());
  add("a=end-of-candidates");
  return out;
}

// Lines it does not know are passed over. A repeated single-valued attribute overwrites the
// earlier one, except the fingerprint, where the first sha-256 wins.
std::expected<DescrizioneSdp, std::string> parse_sdp(std::string_view text) {
  DescrizioneSdp out;
  int media = 0;
  bool fingerprint = false;
  bool setup = false;
  for (auto line : sdp_lines(text)) {
    auto colon = line.find(':');
    // The key keeps its colon, so a bare "a=mid" does not pass for "a=mid:".
    std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon + 1);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : trim_sdp(line.substr(colon + 1));
    if (line.starts_with("m=")) {
      auto t = tokens_of(line.substr(2));
      if (t.size() < 4 || t[0] != "application" || t[2] != "UDP/DTLS/SCTP" ||
          t[3] != "webrtc-datachannel")
        return std::unexpected("la descrizione porta media che non sono un canale di dati");
      ++media;
    } else if (line.starts_with("o=")) {
      auto t = tokens_of(line.substr(2));
      if (t.size() > 1) out.sessione = number_of<std::uint64_t>(t[1]).value_or(0);
    } else if (key == "a=ice-ufrag:") {
      out.ufrag = std::string(value);
    } else if (key == "a=ice-pwd:") {
      out.pwd = std::string(value);
    } else if (key == "a=fingerprint:") {
      auto t = tokens_of(value);
      if (t.size() == 2 && equal_ignoring_case(t[0], "sha-256") && !fingerprint) {
        out.impronta = std::string(t[1]);
        // Hex digits are stored in upper case, so the same fingerprint has one form whichever case
        // the peer wrote.
        for (auto& c : out.impronta)
          if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
        fingerprint = true;
      }
    } else if (key == "a=setup:") {
      setup = true;
      if (value == "actpass") {
        out.setup = SetupDtls::actpass;
      } else if (value == "active") {
        out.setup = SetupDtls::active;
      } else if (value == "passive") {
        out.setup = SetupDtls::passive;
      } else {
        return std::unexpected("ruolo DTLS sconosciuto nella descrizione");
      }
    } else if (key == "a=mid:") {
      out.mid = std::string(value);
    } else if (key == "a=sctp-port:") {
      auto port = number_of<std::uint16_t>(value);
      if (!port) return std::unexpected("porta SCTP illeggibile nella descrizione");
      out.porta_sctp = *port;
    } else if (key == "a=max-message-size:") {
      auto size = number_of<std::uint64_t>(value);
      if (!size) return std::unexpected("dimensione massima illeggibile nella descrizione");
      // 0 means no limit of the peer's own; ours still applies.
      out.dimensione_massima = *size == 0 ? UINT64_MAX : *size;
    } else if (line.starts_with("a=candidate:")) {
      // A candidate that does not parse, or is for another component, is skipped and does not fail
      // the description.
      if (auto c = Candidato::parse(line); c && c->componente == 1) out.candidati.push_back(*c);
    }
  }
  if (media != 1) return std::unexpected("la descrizione non ha esattamente un canale di dati");
  if (out.ufrag.empty() || out.pwd.empty())
    return std::unexpected("credenziali ICE mancanti nella descrizione");
  if (!fingerprint) return std::unexpected("impronta sha-256 mancante nella descrizione");
  // Without a setup line the role is left open, as actpass.
  if (!setup) out.setup = SetupDtls::actpass;
  return out;
}

}  // namespace qv::canale
