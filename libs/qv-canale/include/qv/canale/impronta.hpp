#pragma once
// The DTLS certificate fingerprints that session descriptions carry: a certificate's sha-256 in
// their form, and their comparison. Whatever speaks DTLS for us binds the peer's certificate to
// its description by these.

#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::canale {

// "AB:CD:..." of the DER certificate's sha-256.
std::string fingerprint_of_der(ByteView der);
// The same of the first certificate of a PEM text; none when it holds none.
std::optional<std::string> fingerprint_of_pem(std::string_view pem);
// Whether two fingerprints name the same bytes, their hex digits in either case.
bool same_fingerprint(std::string_view a, std::string_view b);

}  // namespace qv::canale
