// What a peer's window writes into call signals, before any reducer sees it: the first byte
// chooses the description check, the candidate check or the screen-share reader, the rest is the
// text (for a candidate, also the line of this window's own). Nothing fails; a description that
// passes still passes without its candidate lines; a screen message that reads is written back to
// a text that reads the same; this window's candidate that passes is one a peer's check passes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/schermo/messaggio_schermo.hpp"
#include "qv/test/descrizioni_webrtcbin.hpp"
#include "qv/test/descrizioni_wrtc.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::chiamata;

enum Scelta : std::uint8_t { kSdp, kCandidato, kSchermo, kScelte };

void check_sdp(std::string_view sdp) {
  static_cast<void>(riassunto_sdp(sdp));
  if (controlla_sdp(sdp)) return;
  if (controlla_sdp(togli_candidati_sdp(sdp))) std::abort();
}

void check_candidate(std::string_view candidato) {
  if (!controlla_candidato(candidato) && candidato.size() > 2048) std::abort();
  if (auto testo = testo_del_candidato_locale(0, std::nullopt, candidato); testo && !leggi_candidato(*testo)) std::abort();
}

void check_screen(std::string_view testo) {
  static_cast<void>(controlla_schermo(testo));
  const auto letto = leggi_messaggio_schermo(testo);
  if (!letto) return;
  if (letto->seq && *letto->seq > kMaxSeqSchermo) std::abort();
  const auto scritto = scrivi_messaggio_schermo(*letto);
  if (leggi_messaggio_schermo(scritto) != letto) std::abort();
}

}  // namespace

// The two peers' own texts, and screen messages of each shape.
std::vector<Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (auto sdp : {test::webrtcbin::kOfferta, test::webrtcbin::kRisposta, test::wrtc::kOfferta, test::wrtc::kRisposta})
    out.push_back(seed_with(kSdp, as_bytes(sdp)));
  for (auto c : test::webrtcbin::kCandidatiDellOfferta) out.push_back(seed_with(kCandidato, as_bytes(c)));
  for (auto c : test::wrtc::kCandidati) out.push_back(seed_with(kCandidato, as_bytes(c)));
  for (std::string_view schermo : {R"({"v":1,"capace":true})", R"({"v":1,"su":false,"seq":7})",
                                   R"({"v":1,"su":true,"seq":1,"neg":1,"mid":"s","protetto":true,"offerta":"v=0\r\n"})",
                                   R"({"v":1,"neg":1,"risposta":"v=0\r\n"})"})
    out.push_back(seed_with(kSchermo, as_bytes(schermo)));
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view testo(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % kScelte) {
    case kSdp: check_sdp(testo); break;
    case kCandidato: check_candidate(testo); break;
    default: check_screen(testo); break;
  }
  return 0;
}
