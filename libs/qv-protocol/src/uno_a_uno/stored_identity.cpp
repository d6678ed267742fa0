/*
 * Turns an identity record into JSON held as SecretBytes, and reads it back as a Result.
 */
#include "qv/protocol/uno_a_uno/stored_identity.hpp"

namespace qv::protocol {

SecretBytes stored_identity_to_json(const StoredIdentity& identity) { return json::to_json_secret(identity); }

json::Result<StoredIdentity> stored_identity_from_json(ByteView json) {
  return json::from_json<StoredIdentity>(as_text(json));
}

}  // namespace qv::protocol
