#include "qv/protocol/uno_a_uno/stored_identity.hpp"

namespace qv::protocol {

SecretBytes stored_identity_to_json(const StoredIdentity& identity) {
  json::Writer w;
  json::Codec<StoredIdentity>::write(w, identity);
  return w.take_secret();
}

json::Result<StoredIdentity> stored_identity_from_json(ByteView json) {
  return json::from_json<StoredIdentity>(as_text(json));
}

}  // namespace qv::protocol
