// Call signals come from the peer through the webview: the first byte chooses the kind of
// signal, the rest is its text. Every text is accepted or refused without failing, and the
// screen-share payload that is accepted keeps the rules it was accepted under.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/protocol/chiamate/segnale_chiamata.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

constexpr std::uint8_t kKinds = static_cast<std::uint8_t>(SegnaleChiamata::Schermo) + 1;

}  // namespace

// The webview writes these; no writer of ours does.
std::vector<Bytes> qv::fuzz::seeds() {
  constexpr std::string_view kSdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
  const auto schermo = static_cast<std::uint8_t>(SegnaleChiamata::Schermo);
  const std::string offer = R"({"v":1,"su":true,"seq":4,"mid":"1","neg":2,"offerta":")" + std::string("v=0\\r\\ns=-\\r\\n") + R"("})";
  return {
      seed_with(static_cast<std::uint8_t>(SegnaleChiamata::Proposta), as_bytes(kSdp)),
      seed_with(static_cast<std::uint8_t>(SegnaleChiamata::Candidato), as_bytes("candidate:1 1 udp 2122260223 127.0.0.1 5000 typ host")),
      seed_with(schermo, as_bytes(R"({"v":1,"capace":true})")),
      seed_with(schermo, as_bytes(R"({"v":1,"su":false,"seq":9})")),
      seed_with(schermo, as_bytes(offer)),
      seed_with(schermo, as_bytes(R"({"v":1,"neg":2,"risposta":"v=0\r\ns=-"})")),
      seed_with(schermo, as_bytes(R"([1,null,true,3])")),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView text(data + 1, size - 1);
  const auto kind = static_cast<SegnaleChiamata>(data[0] % kKinds);
  const bool accepted = check_call_signal(kind, text);
  if (kind != SegnaleChiamata::Schermo) return 0;
  auto payload = read_carico_schermo(text);
  if (payload.has_value() != accepted) std::abort();
  if (payload && (payload->v != 1 || (payload->su && !payload->seq) || (payload->risposta && !payload->neg))) std::abort();
  return 0;
}
