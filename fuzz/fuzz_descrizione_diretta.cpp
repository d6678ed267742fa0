// The peer's description in a direct-file offer or answer, as this device takes it: the first
// byte chooses our local address (a home network's IPv4, loopback, an IPv6 one), the rest is the
// description, within the size a direct-file message may carry. A description is taken or not;
// what is taken holds only candidates that pass the check again, at most eight of each kind, and
// filtering it again changes nothing; the channel then reads it, as it does when it applies it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "broken.hpp"
#include "diretto/canale_file.hpp"
#include "qv/canale/sdp.hpp"
#include "qv/protocol/messaggi/file_diretto.hpp"
#include "qv/regole/ice/file_diretti.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;

// The fingerprint the signed offer names: the description must carry it.
constexpr std::string_view kImpronta = "AB:CD:EF:01:23";

canale::Indirizzo local_address(std::uint8_t choice) {
  static const std::string_view kLocali[] = {"192.168.1.20", "127.0.0.1", "2001:db8::20"};
  return canale::Indirizzo::from_ip_text(kLocali[choice % std::size(kLocali)], 40000).value();
}

regole::IndirizzoIp ip_of(const canale::Indirizzo& a) { return {a.v6, a.ip}; }

void check_taken(const std::string& taken, const canale::Indirizzo& locale) {
  const auto reference = ip_of(locale);
  std::size_t hosts = 0;
  std::size_t reflexive = 0;
  for (const auto line : canale::sdp_lines(taken)) {
    if (!line.starts_with("a=candidate:")) continue;
    const auto c = regole::check_direct_file_candidate(line, reference);
    if (!c) fuzz::broken("a taken description holds a candidate that does not pass the check");
    ++(c->riflesso ? reflexive : hosts);
  }
  if (hosts > regole::kMaxDirectFileCandidatesPerKind || reflexive > regole::kMaxDirectFileCandidatesPerKind) {
    fuzz::broken("a taken description holds more candidates of a kind than the limit");
  }
  if (regole::filter_direct_file_candidates(taken, reference) != taken) {
    fuzz::broken("filtering a taken description again changes it");
  }
  for (const auto& a : client::candidate_addresses_of(taken)) {
    if (!regole::direct_file_address_allowed(ip_of(a), a.porta, reference)) {
      fuzz::broken("a candidate address that the filter refuses is accepted");
    }
  }
  (void)canale::parse_sdp(taken);
  (void)client::sdp_line_value(taken, "a=ice-ufrag:");
  (void)client::has_server_reflexive_candidate(taken);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  canale::DescrizioneSdp d;
  d.ufrag = "abcd";
  d.pwd = "0123456789abcdefghijkl";
  d.impronta = std::string(kImpronta);
  const auto host = canale::Indirizzo::from_ip_text("192.168.1.30", 50000).value();
  d.candidati = {canale::Candidato::make(canale::TipoCandidato::host, host),
                 canale::Candidato::make(canale::TipoCandidato::srflx,
                                         canale::Indirizzo::from_ip_text("203.0.113.7", 61000).value(), host),
                 canale::Candidato::make(canale::TipoCandidato::relay,
                                         canale::Indirizzo::from_ip_text("198.51.100.1", 3478).value(), host)};
  canale::DescrizioneSdp v6 = d;
  v6.candidati = {canale::Candidato::make(canale::TipoCandidato::host,
                                          canale::Indirizzo::from_ip_text("2001:db8::30", 50000).value())};
  return {seed_with(0, as_bytes(d.text())), seed_with(2, as_bytes(v6.text()))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size - 1 > protocol::kMaxDirectSdpBytes) return 0;
  const std::string_view sdp = as_text(ByteView(data + 1, size - 1));
  const auto locale = local_address(data[0]);
  if (const auto taken = client::check_remote_description(sdp, kImpronta, locale)) check_taken(*taken, locale);
  return 0;
}
