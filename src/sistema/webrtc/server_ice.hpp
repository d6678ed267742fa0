#pragma once
// The service's ICE server URIs in the form webrtcbin takes them: one STUN server as
// "stun://host:port", and each TURN server as "turn://user:credential@host:port" with the two
// texts percent-escaped, since the TURN REST user name holds a ':' and the base64 credential
// '+', '/' and '='.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::webrtc {

struct ServerPerWebrtcbin {
  std::optional<std::string> stun;
  std::vector<std::string> turn;
  bool operator==(const ServerPerWebrtcbin&) const = default;
};

// URIs it cannot use are left out: other schemes, STUN over TLS, a TURN server without a user
// name or credential, a host or port that does not parse. Only the first STUN server is kept.
ServerPerWebrtcbin server_per_webrtcbin(const ConfigurazioneIce& server);

// Every byte but RFC 3986's unreserved ones as %XX.
std::string percent_escape(std::string_view testo);

}  // namespace qv::desktop::webrtc
