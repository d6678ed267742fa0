/*
 * Pins how host addresses are hidden in SDP text and ICE candidates, and how an SDP is read for
 * candidates, restarts and fingerprints. Nearly all checks compare whole strings, so a changed
 * space or line ending fails like a wrong address. The masking functions take a flag: true hands
 * the input back as it came, false keeps relay candidates and drops the rest. The tests share
 * nothing but constant text, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "qv/regole/ice/ice.hpp"

namespace qv::regole {
namespace {

// Mixes well-formed lines with awkward ones: upper-case "C=", lower-case "ip6", doubled spaces, an
// indented candidate, a line ending in a bare LF and a last "c=" with no value and no line end.
// Each line has its counterpart, or its absence, in the expected text of the test below, so a line
// added here needs one there too.
const std::string kOffer =
    "v=0\r\n"
    "o=- 1 2 IN IP4 192.168.1.10\r\n"
    "C=IN ip6 fe80::1\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "m=audio  50000   UDP/TLS/RTP/SAVPF 111\r\n"
    "a=rtcp:50001 IN IP4 192.168.1.10\r\n"
    "a=rtcp:50001\r\n"
    "a=rtcp:50001 IN\r\n"
    "a=rtcp:50001 IN IP6 ::1\r\n"
    "  a=candidate:1 1 udp 2122260223 192.168.1.10 50000 typ host generation 0\r\n"
    "a=candidate:2 1 udp 41885439 203.0.113.7 3478 TYP RELAY raddr 192.168.1.10 rport 50000\r\n"
    "m=video 0/2 RTP/AVP 96\r\n"
    "m=application 9/2 UDP/DTLS/SCTP webrtc-datachannel\n"
    "c=";

TEST(MaskSdpAddresses, HidesEveryAddress) {
  EXPECT_EQ(mask_sdp_addresses(kOffer, true), kOffer);
  // A real port becomes 9 and loses its "/2" count, but port 0 stays, since in SDP it marks a
  // refused section: "0/2" is untouched while "9/2" turns into "9". An incomplete "IN" or an empty
  // "c=" is filled with the IPv4 zero address, while an "a=rtcp" with just a port gains no
  // address. Rewritten lines keep their own ending, CRLF or LF.
  EXPECT_EQ(mask_sdp_addresses(kOffer, false),
            "v=0\r\n"
            "o=- 1 2 IN IP4 192.168.1.10\r\n"
            "c=IN IP6 ::\r\n"
            "c=IN IP4 0.0.0.0\r\n"
            "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
            "a=rtcp:9 IN IP4 0.0.0.0\r\n"
            "a=rtcp:9\r\n"
            "a=rtcp:9 IN IP4 0.0.0.0\r\n"
            "a=rtcp:9 IN IP6 ::\r\n"
            "a=candidate:2 1 udp 41885439 203.0.113.7 3478 TYP RELAY raddr 0.0.0.0 rport 0\r\n"
            "m=video 0/2 RTP/AVP 96\r\n"
            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
            "c=IN IP4 0.0.0.0");
}

TEST(MaskIceCandidate, OnlyRelayCandidatesGo) {
  // Each row is the input, the keep flag and the result, where nullopt means that the candidate
  // must be withheld. A missing type or a "typ" without a value counts as not relay. Keyword and
  // type match in any case, and their spelling survives in the output. A trailing "raddr" with no
  // value passes as it is, and so does blank text.
  const std::vector<std::tuple<std::string, bool, std::optional<std::string>>> cases = {
      {"candidate:1 1 udp 1 10.0.0.1 5000 typ host", true, "candidate:1 1 udp 1 10.0.0.1 5000 typ host"},
      {"candidate:1 1 udp 1 10.0.0.1 5000 typ host", false, std::nullopt},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ srflx raddr 10.0.0.1 rport 5000", false, std::nullopt},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ", false, std::nullopt},
      {"candidate:1 1 udp 1 1.2.3.4 5000", false, std::nullopt},
      {"candidate:1  1 udp 1 1.2.3.4 5000 TYP Relay raddr 10.0.0.1 rport 5000 x", false,
       "candidate:1 1 udp 1 1.2.3.4 5000 TYP Relay raddr 0.0.0.0 rport 0 x"},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr", false, "candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr"},
      {"  \t", false, "  \t"},
  };
  for (const auto& [candidate, keep, expected] : cases) EXPECT_EQ(mask_ice_candidate(candidate, keep), expected) << candidate;
}

// A caller that keeps the line is given a new one only where the mask changed it.
TEST(MaskIceCandidateLine, RewritesOnlyALineTheMaskChanges) {
  // The last column is nullopt both for a line that may go unchanged and for one that may not go
  // at all, so the flag before it has to be read first. Tidied spacing counts as a change: a tab,
  // a doubled space, or a blank at either end is enough to produce a new line, even where no
  // address was replaced.
  const std::vector<std::tuple<std::string, bool, bool, std::optional<std::string>>> cases = {
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 0.0.0.0 rport 0", false, true, std::nullopt},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay", false, true, std::nullopt},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 10.0.0.1 rport 0", false, true,
       "candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 0.0.0.0 rport 0"},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 0.0.0.0 rport 9", false, true,
       "candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 0.0.0.0 rport 0"},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay  raddr 0.0.0.0 rport 0", false, true,
       "candidate:1 1 udp 1 1.2.3.4 5000 typ relay raddr 0.0.0.0 rport 0"},
      {"candidate:1 1 udp 1 1.2.3.4 5000\ttyp relay", false, true, "candidate:1 1 udp 1 1.2.3.4 5000 typ relay"},
      {" candidate:1 1 udp 1 1.2.3.4 5000 typ relay", false, true, "candidate:1 1 udp 1 1.2.3.4 5000 typ relay"},
      {"candidate:1 1 udp 1 1.2.3.4 5000 typ relay ", false, true, "candidate:1 1 udp 1 1.2.3.4 5000 typ relay"},
      {"candidate:1 1 udp 1 10.0.0.1 5000 typ host", false, false, std::nullopt},
      {"candidate:1 1 udp 1 10.0.0.1 5000 typ host raddr 10.0.0.2", true, true, std::nullopt},
  };
  for (const auto& [candidate, keep, sendable, rewritten] : cases) {
    const auto masked = mask_ice_candidate_line(candidate, keep);
    EXPECT_EQ(masked.inviabile, sendable) << candidate;
    EXPECT_EQ(masked.riscritto, rewritten) << candidate;
  }
}

TEST(StripSdpCandidates, RemovesCandidateLinesUnlessKept) {
  // A removed line takes its own line ending with it, so "b" keeps its LF and no blank line is
  // left behind. Indentation and letter case do not protect a candidate.
  EXPECT_EQ(strip_sdp_candidates("a\r\n  a=CANDIDATE:1 x\r\nb\na=candidate:2", false, false), "a\r\nb\n");
  // Either flag alone is enough to keep the candidates.
  EXPECT_EQ(strip_sdp_candidates("a=candidate:2", true, false), "a=candidate:2");
  EXPECT_EQ(strip_sdp_candidates("a=candidate:2", false, true), "a=candidate:2");
}

TEST(ExtractSdpCandidates, SectionsAndMids) {
  // A candidate ahead of the first "m=" line belongs to no section and is skipped. The mid covers
  // its whole section, so "candidate:1 a" gets "0" although "a=mid" comes after it. It does not
  // carry over: the second section has index 1 and no mid. The "a=" prefix is cut off, but the
  // case of "Candidate" stays.
  auto candidates = extract_sdp_candidates(
      "a=candidate:0 before\r\nm=audio 9\r\na=candidate:1 a\r\na=mid:  0 \r\nA=Candidate:2 b\r\n"
      "m=video 9\r\na=candidate:3 c\r\n");
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], (CandidatoSdp{"candidate:1 a", 0, "0"}));
  EXPECT_EQ(candidates[1], (CandidatoSdp{"Candidate:2 b", 0, "0"}));
  EXPECT_EQ(candidates[2], (CandidatoSdp{"candidate:3 c", 1, std::nullopt}));

  // 70 candidates are offered and the last one kept is number 63, counting from 0, so the cap is
  // 64. The "a=mid" line comes after the cap is reached and no longer takes effect, which is why
  // the mid stays empty.
  std::string many = "m=audio 9\n";
  for (int i = 0; i < 70; ++i) many += "a=candidate:" + std::to_string(i) + "\n";
  many += "a=mid:late\n";
  auto capped = extract_sdp_candidates(many);
  ASSERT_EQ(capped.size(), kMaxSdpCandidates);
  EXPECT_EQ(capped.back().sdp, "candidate:63");
  EXPECT_EQ(capped.back().mid, std::nullopt);
}

TEST(FilterIceServerUrls, RelayOnlyWhenAllowed) {
  // The results keep the input order and lose their outer spaces. With relays allowed, "turn:"
  // passes with UDP or with no transport named, and "turns:" passes here with TCP; the opposite
  // pairings are dropped. The parameter's name and value match in any case. Other schemes, and
  // text without one, are dropped under both flags.
  const std::vector<std::string> urls = {
      " stun:stun.example.org:3478 ", "stuns:s.example.org", "turn:t.example.org?transport=tcp",
      "turn:t.example.org?transport=UDP", "turn:t.example.org", "turns:t.example.org?x&TRANSPORT=tcp",
      "turns:t.example.org?transport=udp", "http://example.org", "nothing",
  };
  EXPECT_EQ(filter_ice_server_urls(urls, false),
            (std::vector<std::string>{"stun:stun.example.org:3478", "stuns:s.example.org"}));
  EXPECT_EQ(filter_ice_server_urls(urls, true),
            (std::vector<std::string>{"stun:stun.example.org:3478", "stuns:s.example.org", "turn:t.example.org?transport=UDP",
                                      "turn:t.example.org", "turns:t.example.org?x&TRANSPORT=tcp"}));
}

TEST(IceRestarted, UserFragments) {
  // Two fragments, because one in common is enough to mean no restart: "zzzz" is new below, but
  // "efgh" is still there. A restart needs fragments on both sides and none shared. The upper-case
  // attribute is not recognised, so that SDP counts as having no fragment at all.
  const std::string before = "a=ice-ufrag:abcd\r\na=ice-ufrag:efgh\r\n";
  EXPECT_FALSE(ice_restarted(std::nullopt, before));
  EXPECT_FALSE(ice_restarted(before, "a=ice-ufrag:zzzz\r\na=ice-ufrag: efgh \r\n"));
  EXPECT_TRUE(ice_restarted(before, "a=ice-ufrag:wxyz\r\n"));
  EXPECT_FALSE(ice_restarted(before, "v=0\r\n"));
  EXPECT_FALSE(ice_restarted(before, "A=ICE-UFRAG:wxyz\r\n"));
}

TEST(FingerprintsChanged, SetsIgnoringHexCase) {
  // Compared as a set: order, attribute case, hash name case and hex case do not matter, but one
  // added fingerprint is a change. With no earlier SDP, or none in the new one, there is nothing
  // to compare and the answer is false.
  const std::string before = "a=fingerprint:sha-256 AB:CD\r\na=fingerprint:sha-1 01\r\n";
  EXPECT_FALSE(fingerprints_changed(before, "A=FINGERPRINT:sha-1 01\r\na=fingerprint:SHA-256 ab:cd\r\n"));
  EXPECT_TRUE(fingerprints_changed(before, before + "a=fingerprint:sha-512 ff\r\n"));
  EXPECT_FALSE(fingerprints_changed(std::nullopt, before));
  EXPECT_FALSE(fingerprints_changed(before, "v=0"));
}

}  // namespace
}  // namespace qv::regole
