// The peer's certificate against the fingerprints its description names, the description read
// as the call window's stack reads it; the certificate's fingerprint as `openssl x509
// -fingerprint -sha256` prints it.
#include "sistema/webrtc/impronta_del_pari.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::desktop::test {
namespace {

using webrtc::certificate_as_named;
using webrtc::fingerprints_named;

// The PEM text and kSua belong together: replacing this certificate means replacing kSua with the
// new one's SHA-256 fingerprint, or the accepted cases below fail.
constexpr std::string_view kCertificato =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBdTCCARugAwIBAgIUFOJNd6oPzsBeD/X0Ir6U7PcpYQowCgYIKoZIzj0EAwIw\n"
    "EDEOMAwGA1UEAwwFcHJvdmEwHhcNMjcwMTAyMTkyODQ4WhcNMzYxMjMwMTkyODQ4\n"
    "WjAQMQ4wDAYDVQQDDAVwcm92YTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABKY6\n"
    "fe0a7Q7CXIox70FlYwWhcv6UbJ2BN/bZwyAVbyn0MaHWzxXgkIuaUlY9zp9oEQxu\n"
    "rhN1CLDHrPVlAZ6158WjUzBRMB0GA1UdDgQWBBQ4Ow1+IZMU6fEcji0H99wJYev4\n"
    "JjAfBgNVHSMEGDAWgBQ4Ow1+IZMU6fEcji0H99wJYev4JjAPBgNVHRMBAf8EBTAD\n"
    "AQH/MAoGCCqGSM49BAMCA0gAMEUCIQCqTT91edhMoz9dKhyg8p09HXmt0Dzyr8Rh\n"
    "iJWCwJiLrwIgWUO+8ipxYl2IP/m2M4l+zNbQvGh2ElAFbfOuyWrTATs=\n"
    "-----END CERTIFICATE-----\n";
constexpr std::string_view kSua =
    "C3:CD:2B:1F:66:91:CC:2B:F0:75:CD:06:09:D1:4F:76:C7:BB:61:3A:1E:E1:C1:BD:E2:41:18:78:57:F2:99:55";
// It differs from kSua in the first byte alone, AB for C3, so a refusal comes from the value and
// not from a malformed or shorter fingerprint.
constexpr std::string_view kAltra =
    "AB:CD:2B:1F:66:91:CC:2B:F0:75:CD:06:09:D1:4F:76:C7:BB:61:3A:1E:E1:C1:BD:E2:41:18:78:57:F2:99:55";

// One whole SDP attribute line, CRLF included, so lines can be concatenated as they are.
std::string riga(std::string_view impronta, std::string_view hash = "sha-256") {
  return "a=fingerprint:" + std::string(hash) + " " + std::string(impronta) + "\r\n";
}

constexpr std::string_view kInizio = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
constexpr std::string_view kAudio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n";
constexpr std::string_view kDati = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n";

// In SDP the place of a line decides its scope: in_cima comes before the first m= line and holds
// for the whole session, audio and dati each follow their own m= line. With dati empty there is no
// second media section at all.
std::string descrizione(std::string_view in_cima, std::string_view audio, std::string_view dati = "") {
  std::string out(kInizio);
  out += in_cima;
  out += kAudio;
  out += audio;
  if (!dati.empty()) (out += kDati) += dati;
  return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string minuscola(std::string_view testo) {
  std::string out(testo);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One fingerprint that differs is enough to refuse, even beside one that matches, and so is having
// none. The last two cases hide the second line behind leading blanks: substr(2) drops its "a=",
// which leaves "\ta= fingerprint:sha-256 AB:CD...". They are refused only if such lines are read
// too; skipping them would leave kSua alone and accept.
TEST(ImprontaDelPari, TheCertificateMustBeTheOneEveryFingerprintOfTheDescriptionNames) {
  const struct {
    std::string_view caso;
    std::string sdp;
    bool atteso;
  } casi[] = {
      {"in the media section", descrizione("", riga(kSua)), true},
      {"in lower case", descrizione("", riga(minuscola(kSua))), true},
      {"the hash named in upper case", descrizione("", riga(kSua, "SHA-256")), true},
      {"at the top only", descrizione(riga(kSua), ""), true},
      {"the same in every section", descrizione(riga(kSua), riga(kSua), riga(kSua)), true},
      {"blanks around the value", descrizione("", "a=fingerprint:  sha-256 \t" + std::string(kSua) + "  \r\n"), true},
      {"another certificate's", descrizione("", riga(kAltra)), false},
      {"none", descrizione("", ""), false},
      {"another hash", descrizione("", riga(kSua, "sha-1")), false},
      {"no hash", descrizione("", "a=fingerprint:" + std::string(kSua) + "\r\n"), false},
      {"another at the top", descrizione(riga(kAltra), riga(kSua)), false},
      {"another in a second section", descrizione("", riga(kSua), riga(kAltra)), false},
      {"a second after a blank", descrizione("", riga(kSua) + " " + riga(kAltra)), false},
      {"a second after a tab and a blank past its a=", descrizione("", riga(kSua) + "\ta= " + riga(kAltra).substr(2)), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(certificate_as_named(fingerprints_named(c.sdp), kCertificato), c.atteso) << c.sdp;
  }
}

TEST(ImprontaDelPari, NothingIsProvedByACertificateThatDoesNotRead) {
  const auto impronte = fingerprints_named(descrizione("", riga(kSua)));
  // Each entry is the hash name, one space and the value, without prefix or line end. The
  // assertion stops the test here if the list is wrong, since the refusals below would otherwise
  // prove nothing about the certificate.
  ASSERT_EQ(impronte, std::vector<std::string>{"sha-256 " + std::string(kSua)});
  // Empty text, text that is not PEM, and the first half of the real certificate, which has its
  // BEGIN line but no END line.
  for (const std::string_view pem : {std::string_view{}, std::string_view{"non un certificato"},
                                     kCertificato.substr(0, kCertificato.size() / 2)}) {
    EXPECT_FALSE(certificate_as_named(impronte, pem)) << pem;
  }
  // Text that is no SDP yields an empty list, not an error.
  EXPECT_EQ(fingerprints_named("questo non e' un sdp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::desktop::test
