/*
 * Builds random ICE candidate lines and SDP texts, and scans a text line by line for addresses
 * other than the two all-zero ones. The generators draw only from the engine passed in, so on one
 * build a seed brings back the same texts. Each candidate line they make is one the scan reports,
 * which means a test sees a difference only when something between the two has changed the text.
 */
#include "riservatezza/indirizzi.hpp"

#include <fmt/format.h>

#include <sstream>
#include <vector>

namespace qv::chiamata::prova {

namespace {

std::vector<std::string> parole(const std::string& riga) {
  std::istringstream in(riga);
  std::vector<std::string> out;
  for (std::string p; in >> p;) out.push_back(p);
  return out;
}

bool indirizzo_nascosto(const std::string& a) { return a == "0.0.0.0" || a == "::"; }

bool candidato_rivela(const std::string& riga) {
  auto p = parole(riga);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == "typ" && p[i + 1] != "relay") return true;
    if (p[i] == "raddr" && !indirizzo_nascosto(p[i + 1])) return true;
  }
  return false;
}

}  // namespace

std::string candidato_a_caso(std::mt19937_64& caso) {
  static const char* const kTipi[] = {"host", "srflx", "prflx", "relay"};
  auto tipo = std::string(kTipi[caso() % 4]);
  bool sei = caso() % 2;
  // The family is drawn once per line, so the address and its raddr agree. Network 1 gives
  // 192.168.1.x or 2001:db8:1::x, network 2 gives 203.0.113.x or 2001:db8:2::x, with x from 1 to
  // 200.
  auto indirizzo = [&](int rete) {
    return sei ? fmt::format("2001:db8:{}::{}", rete, caso() % 200 + 1)
               : fmt::format("{}.{}.{}.{}", rete == 1 ? 192 : 203, rete == 1 ? 168 : 0, rete == 1 ? 1 : 113,
                             caso() % 200 + 1);
  };
  auto riga = fmt::format("candidate:{} 1 {} {} {} {} typ {}", caso() % 1000, caso() % 2 ? "udp" : "tcp",
                          caso() % 2130706431, indirizzo(tipo == "host" ? 1 : 2), caso() % 60000 + 1024, tipo);
  if (tipo != "host") riga += fmt::format(" raddr {} rport {}", indirizzo(1), caso() % 60000 + 1024);
  return riga;
}

std::string candidato_json(const std::string& riga, int indice) {
  return fmt::format(R"({{"indice":{},"mid":"{}","sdp":"{}"}})", indice, indice, riga);
}

std::string sdp_a_caso(std::mt19937_64& caso) {
  bool sei = caso() % 2;
  auto c = sei ? std::string("c=IN IP6 2001:db8:1::5") : std::string("c=IN IP4 192.168.1.5");
  std::string sdp = "v=0\r\no=- 7 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  int sezioni = static_cast<int>(caso() % 2) + 1;
  for (int m = 0; m < sezioni; ++m) {
    sdp += fmt::format("m={} 50000 UDP/TLS/RTP/SAVPF 111\r\n{}\r\na=rtcp:50001 IN {}\r\na=mid:{}\r\n",
                       m ? "video" : "audio", c, sei ? "IP6 2001:db8:1::5" : "IP4 192.168.1.5", m);
    sdp += "a=fingerprint:sha-256 AB";
    for (int i = 1; i < 32; ++i) sdp += ":AB";
    sdp += "\r\n";
    // The count, 0 to 3, is drawn once, when the loop starts.
    for (int i = static_cast<int>(caso() % 4); i > 0; --i) sdp += "a=" + candidato_a_caso(caso) + "\r\n";
  }
  return sdp;
}

bool rivela_indirizzi(const std::string& testo) {
  std::istringstream in(testo);
  for (std::string riga; std::getline(in, riga);) {
    while (!riga.empty() && (riga.back() == '\r' || riga.back() == ' ')) riga.pop_back();
    auto inizio = riga.find_first_not_of(" \t");
    if (inizio == std::string::npos) continue;
    riga = riga.substr(inizio);
    // Descriptions carry candidates with "a=", candidate signals carry the bare line.
    if (riga.starts_with("a=candidate:") || riga.starts_with("candidate:")) {
      if (candidato_rivela(riga)) return true;
    } else if (riga.starts_with("c=") || riga.starts_with("a=rtcp:")) {
      auto p = parole(riga);
      if (p.size() >= 3 && !indirizzo_nascosto(p.back())) return true;
    }
  }
  return false;
}

}  // namespace qv::chiamata::prova
