// The peer's certificate checked against the description it sent: the input is the description's
// text, then a zero byte and the certificate's PEM as its DTLS stack hands it over (a zero byte
// missing, the certificate is a fresh one's). A certificate passes only when every fingerprint
// the description names is that certificate's sha-256, and no description makes GStreamer's
// reader complain.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "broken.hpp"
#include "qv/canale/certificato.hpp"
#include "qv/canale/impronta.hpp"
#include "seeds.hpp"
#include "sistema/webrtc/impronta_del_pari.hpp"

namespace {

using namespace qv;
using namespace qv::desktop::webrtc;

void complaint(const gchar*, GLogLevelFlags, const gchar* messaggio, gpointer) {
  std::fprintf(stderr, "%s\n", messaggio);
  fuzz::broken("GStreamer's SDP reader complained of what it was given");
}

const canale::Certificato& certificato() {
  static const auto fatto = canale::Certificato::generate();
  if (!fatto) std::abort();
  return **fatto;
}

std::string descrizione(std::string_view in_cima, std::string_view nei_media) {
  std::string out = "v=0\r\no=- 4 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n";
  out += in_cima;
  out += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:111 OPUS/48000/2\r\n";
  out += nei_media;
  out += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n";
  out += nei_media;
  return out;
}

std::string pem_fresco() {
  const auto pem = certificato().pem();
  if (!pem) std::abort();
  return {pem->begin(), pem->end()};
}

// The attribute's last word: its value, after the hash's name.
std::string_view last_word(std::string_view attributo) {
  const auto fine = attributo.find_last_not_of(" \t");
  if (fine == std::string_view::npos) return {};
  attributo = attributo.substr(0, fine + 1);
  const auto inizio = attributo.find_last_of(" \t");
  return inizio == std::string_view::npos ? attributo : attributo.substr(inizio + 1);
}

Bytes seed(std::string_view sdp, std::string_view pem) {
  Bytes out(sdp.begin(), sdp.end());
  out.push_back(0);
  out.insert(out.end(), pem.begin(), pem.end());
  return out;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const std::string pem = pem_fresco();
  const std::string sua = "a=fingerprint:sha-256 " + certificato().impronta() + "\r\n";
  const std::string altra = "a=fingerprint:sha-256 AB" + certificato().impronta().substr(2) + "\r\n";
  return {seed(descrizione(sua, ""), pem),
          seed(descrizione("", sua), pem),
          seed(descrizione(sua, "a=fingerprint:  sha-1\t" + certificato().impronta() + "\r\n"), pem),
          seed(descrizione("", altra), pem),
          seed(descrizione("", ""), pem),
          to_bytes(descrizione(sua, sua)),
          seed("", pem)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto gestore = g_log_set_handler(
      "GStreamer-SDP", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), complaint, nullptr);
  (void)gestore;
  const std::string_view testo(reinterpret_cast<const char*>(data), size);
  const auto zero = testo.find('\0');
  const std::string_view sdp = testo.substr(0, zero);
  const std::string pem = zero == std::string_view::npos ? pem_fresco() : std::string(testo.substr(zero + 1));
  const auto impronte = fingerprints_named(sdp);
  if (!certificate_as_named(impronte, pem)) return 0;
  const auto sua = canale::fingerprint_of_pem(pem);
  if (!sua) fuzz::broken("a certificate that does not read passed");
  for (const auto& impronta : impronte) {
    if (!canale::same_fingerprint(last_word(impronta), *sua)) {
      fuzz::broken("a certificate passed that a fingerprint of the description does not name");
    }
  }
  return 0;
}
