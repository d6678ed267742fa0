#pragma once
// Whether the certificate a peer presented in DTLS is the one its session description names.
// The call window's stack accepts any certificate the peer shows, so the connection binds it to
// the description itself, reading the description as that stack does: every fingerprint, at the
// top and in each media section, whatever blanks stand before its line.

#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop::webrtc {

// The values of the description's fingerprint attributes ("sha-256 AB:CD:..."), in order; none
// for a text that does not read as a description.
std::vector<std::string> fingerprints_named(std::string_view sdp);

// True when they name one sha-256 fingerprint, every one alike, and it is that of the PEM
// certificate; false for none, for another hash, for two that differ, or for a certificate
// that does not read.
bool certificate_as_named(const std::vector<std::string>& impronte, std::string_view pem);

}  // namespace qv::desktop::webrtc
