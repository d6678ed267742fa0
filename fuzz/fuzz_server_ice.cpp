// The service's ICE servers, read as the service sends them and turned into the URIs the call
// window's stack takes: whatever the addresses, user name and credential hold, what comes out is
// one URI each of the form the stack parses, its host and port those of an address given, its
// user name and credential escaped whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "broken.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "seeds.hpp"
#include "sistema/webrtc/server_ice.hpp"

namespace {

using namespace qv;
using namespace qv::desktop::webrtc;
using protocol::ConfigurazioneIce;

// After the scheme, only what an authority and a query hold: escaped texts, a host, a port.
bool is_uri_text(std::string_view uri) {
  const auto inizio = uri.find("://");
  if (inizio == std::string_view::npos) return false;
  for (const char c : uri.substr(inizio + 3)) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (!unreserved && std::string_view(":@[]?=%").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The host and port that follow the last '@' (or the scheme) of a URI, its query cut.
std::string_view address_of(std::string_view uri) {
  uri = uri.substr(uri.find("://") + 3);
  if (const auto at = uri.rfind('@'); at != std::string_view::npos) uri = uri.substr(at + 1);
  return uri.substr(0, uri.find('?'));
}

// Whether `indirizzo` ("host:port") is what one of the given URLs names.
bool named_by(const ConfigurazioneIce& server, std::string_view indirizzo) {
  const auto due_punti = indirizzo.rfind(':');
  if (due_punti == std::string_view::npos) return false;
  const std::string_view host = indirizzo.substr(0, due_punti);
  for (const auto& url : server.urls) {
    if (url.find(host) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto seed = [](const ConfigurazioneIce& server) { return to_bytes(protocol::json::to_json(server)); };
  return {seed({{"stun:127.0.0.1:3478"}, {}, {}, 0}),
          seed({{"stun:stun.morvane.it", "stun:[::1]:19302", "stuns:x:1"}, {}, {}, 0}),
          seed({{"turn:127.0.0.1:3478?transport=udp", "turns:relay.morvane.it?transport=tcp", "turn:[fe80::1]"},
                "1700000000:f0c2a4e8d1b4c3a9", "kX8/+a==", 1'700'003'600}),
          seed({{"turn:h:0", "turn:h:65536", "turn:h?transport=sctp", "turn:", "https://h"}, "u", {}, 0})};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto server = protocol::json::from_json<ConfigurazioneIce>(as_text(ByteView(data, size)));
  if (!server) return 0;
  const auto uri = server_per_webrtcbin(*server);
  if (uri.stun) {
    if (!uri.stun->starts_with("stun://") || !is_uri_text(*uri.stun) || !named_by(*server, address_of(*uri.stun))) {
      fuzz::broken("a STUN URI the stack cannot take, or of an address no URL names");
    }
  }
  for (const auto& turn : uri.turn) {
    if (!server->username || !server->credential) fuzz::broken("a TURN URI without a user name or credential");
    const std::string credenziali = percent_escape(*server->username) + ":" + percent_escape(*server->credential) + "@";
    if (!(turn.starts_with("turn://") || turn.starts_with("turns://")) || !is_uri_text(turn) ||
        turn.find(credenziali) == std::string::npos || !named_by(*server, address_of(turn))) {
      fuzz::broken("a TURN URI the stack cannot take, or of an address no URL names");
    }
  }
  return 0;
}
