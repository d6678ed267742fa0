/*
 * Three compile-time texts of one call setup, kept as string_views over literals, so they live for
 * the whole program and using them copies nothing. The two descriptions each carry one audio
 * section with mid 0, and the candidates name that section in their JSON. The candidates repeat
 * the offer's ICE user fragment, so they belong with the offer and not with the answer.
 */
#pragma once
// What the @roamhq/wrtc peer (node) gave for an audio call between two of its own connections on
// this machine: the offer, the answer and candidates of each kind it reports (UDP and passive TCP
// host, IPv4 and IPv6), as a peer's window reports candidates to the call engine.

#include <array>
#include <string_view>

namespace qv::test::wrtc {

// Every line, the last included, ends in CRLF, as SDP demands. Some values repeat and must change
// together: each of the 15 payload numbers in the m= line has its own rtpmap, red (63) points back
// to Opus (111) through its fmtp, and the track id stands in both a=msid and the ssrc line.
inline constexpr std::string_view kOfferta =
    "v=0\r\n"
    "o=- 763031085795003177 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 103 104 9 102 0 8 106 105 13 110 112 113 126\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Kkvy\r\n"
    "a=ice-pwd:WTdTzLUZm/llAFiX6jYhSN8u\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 EA:C3:1E:31:2D:03:55:50:17:8A:38:F6:47:B5:B5:0D:3E:EF:05:1C:73:CB:78:E7:B6:33:B5:C5:6E:D3:8F:54\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=sendrecv\r\n"
    "a=msid:- 3cd0cc7c-d93b-41f2-bbc0-ea9ef037cf50\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n"
    "a=rtpmap:103 ISAC/16000\r\n"
    "a=rtpmap:104 ISAC/32000\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:102 ILBC/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:106 CN/32000\r\n"
    "a=rtpmap:105 CN/16000\r\n"
    "a=rtpmap:13 CN/8000\r\n"
    "a=rtpmap:110 telephone-event/48000\r\n"
    "a=rtpmap:112 telephone-event/32000\r\n"
    "a=rtpmap:113 telephone-event/16000\r\n"
    "a=rtpmap:126 telephone-event/8000\r\n"
    "a=ssrc:389519083 cname:7myEaQ1gjzY6GPbx\r\n"
    "a=ssrc:389519083 msid:- 3cd0cc7c-d93b-41f2-bbc0-ea9ef037cf50\r\n";

// Answers actpass with active, so this side starts the DTLS handshake. It is recvonly and so has
// no msid or ssrc lines: a check that expects a sender's lines in both descriptions would fail
// here. Its ICE credentials and fingerprint differ from the offer's.
inline constexpr std::string_view kRisposta =
    "v=0\r\n"
    "o=- 4957276202248621905 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 103 104 9 102 0 8 106 105 13 110 112 113 126\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:6/BZ\r\n"
    "a=ice-pwd:TBeVXfB3q0WasNJxxbU98eYY\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 1F:28:7C:FA:07:8A:8A:0E:E5:1B:AA:B8:45:DF:1E:B9:13:0C:AE:35:65:76:6F:78:B8:4B:18:60:BE:0B:06:0E\r\n"
    "a=setup:active\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=recvonly\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n"
    "a=rtpmap:103 ISAC/16000\r\n"
    "a=rtpmap:104 ISAC/32000\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:102 ILBC/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:106 CN/32000\r\n"
    "a=rtpmap:105 CN/16000\r\n"
    "a=rtpmap:13 CN/8000\r\n"
    "a=rtpmap:110 telephone-event/48000\r\n"
    "a=rtpmap:112 telephone-event/32000\r\n"
    "a=rtpmap:113 telephone-event/16000\r\n"
    "a=rtpmap:126 telephone-event/8000\r\n";

// Listed by falling ICE priority: UDP over IPv6, UDP over IPv4, then TCP. The priority is type
// preference * 2^24 + local preference * 2^8 + 256 - component, so the TCP one is 90 * 2^24 +
// 32286 * 2^8 + 255 = 1518214911, and UDP on the same address differs only by 126 in place of 90.
inline constexpr std::array<std::string_view, 3> kCandidati = {
    R"({"sdp":"candidate:3077952869 1 udp 2122265343 fd00::2 59430 typ host generation 0 ufrag Kkvy network-id 2","indice":0,"mid":"0"})",
    R"({"sdp":"candidate:3229573512 1 udp 2122194687 192.0.2.2 39767 typ host generation 0 ufrag Kkvy network-id 1","indice":0,"mid":"0"})",
    R"({"sdp":"candidate:2398920056 1 tcp 1518214911 192.0.2.2 46173 typ host tcptype passive generation 0 ufrag Kkvy network-id 1","indice":0,"mid":"0"})",
};

}  // namespace qv::test::wrtc
