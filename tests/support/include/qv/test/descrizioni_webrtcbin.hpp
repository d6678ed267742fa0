#pragma once
// What a GStreamer webrtcbin window gave for an audio call between two of its own connections on
// this machine: the offer, the answer and the first UDP host candidates of each side (IPv4 and
// IPv6), as the window reports candidates to the call engine. Scripted windows answer with them,
// so that the engine's checks and masks meet the real producer's texts.

#include <array>
#include <string_view>

namespace qv::test::webrtcbin {

inline constexpr std::string_view kOfferta =
    "v=0\r\n"
    "o=- 3936122079878339782 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=ice-options:trickle\r\n"
    "a=group:BUNDLE audio0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=setup:actpass\r\n"
    "a=ice-ufrag:l/b628lEK3lf/V4obOielE82cEE3ltKi\r\n"
    "a=ice-pwd:KkT6AbknN4+f8Q0vI9j9SAb/Dl4hUKjY\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=sendrecv\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 sprop-stereo=0;sprop-maxcapturerate=48000\r\n"
    "a=ssrc:55682010 msid:user1331596771@host-c675d6e6 webrtctransceiver0\r\n"
    "a=ssrc:55682010 cname:user1331596771@host-c675d6e6\r\n"
    "a=mid:audio0\r\n"
    "a=fingerprint:sha-256 DA:05:0A:C9:3F:12:08:17:4B:E1:45:0B:09:34:4C:7F:00:6D:7C:BB:11:6A:3E:7C:80:5E:58:5F:B4:4B:16:8F\r\n"
    "a=rtcp-mux-only\r\n";

inline constexpr std::string_view kRisposta =
    "v=0\r\n"
    "o=- 3936122079878339782 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=ice-options:trickle\r\n"
    "a=group:BUNDLE audio0\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:i69aUIhVSh2pXPPew1rOw+fnpfMbbGXc\r\n"
    "a=ice-pwd:BMdEFwKRYgOSRH1/AwpLsIDB9Ta/uMO9\r\n"
    "a=rtcp-mux\r\n"
    "a=mid:audio0\r\n"
    "a=setup:active\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 sprop-stereo=0;sprop-maxcapturerate=48000\r\n"
    "a=ssrc:91479565 msid:user2858061408@host-2ae6b466 webrtctransceiver1\r\n"
    "a=ssrc:91479565 cname:user2858061408@host-2ae6b466\r\n"
    "a=sendrecv\r\n"
    "a=fingerprint:sha-256 DA:05:0A:C9:3F:12:08:17:4B:E1:45:0B:09:34:4C:7F:00:6D:7C:BB:11:6A:3E:7C:80:5E:58:5F:B4:4B:16:8F\r\n";

inline constexpr std::array<std::string_view, 2> kCandidatiDellOfferta = {
    R"({"sdp":"candidate:1 1 UDP 2015363327 192.0.2.2 45415 typ host","indice":0,"mid":"audio0"})",
    R"({"sdp":"candidate:4 1 UDP 2015363583 fd00::2 60630 typ host","indice":0,"mid":"audio0"})",
};

inline constexpr std::array<std::string_view, 2> kCandidatiDellaRisposta = {
    R"({"sdp":"candidate:1 1 UDP 2015363327 192.0.2.2 34374 typ host","indice":0,"mid":"audio0"})",
    R"({"sdp":"candidate:4 1 UDP 2015363583 fd00::2 33744 typ host","indice":0,"mid":"audio0"})",
};

}  // namespace qv::test::webrtcbin
