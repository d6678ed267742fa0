// The service's ICE URIs as webrtcbin takes them: the TURN REST user name and credential must
// reach the TURN client whole, so every ':' '+' '/' '=' in them is escaped.
#include "sistema/webrtc/server_ice.hpp"

#include <gtest/gtest.h>

namespace qv::desktop::test {
namespace {

using webrtc::ConfigurazioneIce;
using webrtc::ServerPerWebrtcbin;

// The user name has a colon of its own, the same character that parts user from password in a URI.
const std::string kUtente = "1798649715:6a1c3c2e-0000-4000-8000-000000000001";
const std::string kPassword = "pSC7OPuVXU1L8b/EVWafsq0gf+c=";
// Both values escaped by hand: ':' is %3A, '/' is %2F, '+' is %2B and '=' is %3D. The one bare
// colon is the separator.
const std::string kInUri = "1798649715%3A6a1c3c2e-0000-4000-8000-000000000001:pSQ0AQxANJ0Q1f%2FUHRtqsz2uu%2Bc%3D";

// A missing port becomes 3478 for stun and turn, 5349 for turns. One stun server is kept, the
// first, while every usable turn is, in order. An entry that cannot be used is left out without an
// error, so a list of nothing else gives an empty result, and turn entries without credentials are
// dropped while the stun beside them stays.
TEST(ServerIcePerWebrtcbin, ServiceUrisBecomeWebrtcbinUris) {
  const struct {
    std::string_view caso;
    std::vector<std::string> urls;
    bool credenziali;
    ServerPerWebrtcbin atteso;
  } casi[] = {
      {"stun and turn over udp",
       {"stun:127.0.0.1:3478", "turn:127.0.0.1:3478?transport=udp"},
       true,
       {"stun://127.0.0.1:3478", {"turn://" + kInUri + "@127.0.0.1:3478?transport=udp"}}},
      {"default ports", {"stun:127.0.0.1", "turn:127.0.0.1", "turns:127.0.0.1"}, true,
       {"stun://127.0.0.1:3478", {"turn://" + kInUri + "@127.0.0.1:3478", "turns://" + kInUri + "@127.0.0.1:5349"}}},
      {"turn over tcp", {"turn:127.0.0.1:443?transport=tcp"}, true,
       {std::nullopt, {"turn://" + kInUri + "@127.0.0.1:443?transport=tcp"}}},
      {"an IPv6 host", {"stun:[::1]:3478", "turn:[::1]:3478"}, true,
       {"stun://[::1]:3478", {"turn://" + kInUri + "@[::1]:3478"}}},
      {"only the first stun", {"stun:127.0.0.1:1000", "stun:127.0.0.1:2000"}, true, {"stun://127.0.0.1:1000", {}}},
      {"turn without credentials", {"stun:127.0.0.1:3478", "turn:127.0.0.1:3478"}, false,
       {"stun://127.0.0.1:3478", {}}},
      {"stun over tls is not for webrtcbin", {"stuns:127.0.0.1:5349"}, true, {}},
      {"other schemes", {"http://127.0.0.1", "127.0.0.1:3478", ""}, true, {}},
      {"ports out of range or not numbers",
       {"stun:127.0.0.1:0", "stun:127.0.0.1:65536", "stun:127.0.0.1:x", "stun:127.0.0.1:", "turn:127.0.0.1:99999"},
       true,
       {}},
      {"hosts that would break the uri", {"stun:a@b:3478", "turn:a/b:3478", "turn:[::1:3478", "stun::3478"}, true, {}},
      {"an unknown transport or query", {"turn:127.0.0.1:3478?transport=sctp", "stun:127.0.0.1:3478?x=1"}, true, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    ConfigurazioneIce server{c.urls, std::nullopt, std::nullopt, 0};
    // Otherwise both stay nullopt, which is not the same as empty strings.
    if (c.credenziali) {
      server.username = kUtente;
      server.credential = kPassword;
    }
    EXPECT_EQ(webrtc::server_per_webrtcbin(server), c.atteso);
  }
}

TEST(ServerIcePerWebrtcbin, EscapingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(webrtc::percent_escape("aZ09-._~"), "aZ09-._~");
  // The percent sign is escaped as well, so escaping twice is not harmless: "%3A" would become
  // "%253A".
  EXPECT_EQ(webrtc::percent_escape(":/?#[]@!$&'()*+,;=% "), "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25%20");
  // Escaping goes byte by byte: one accented letter, two bytes in UTF-8, gives two escapes, with
  // upper-case hex digits.
  EXPECT_EQ(webrtc::percent_escape("\xC3\xA8"), "%C3%A8");
  EXPECT_EQ(webrtc::percent_escape(""), "");
}

}  // namespace
}  // namespace qv::desktop::test
