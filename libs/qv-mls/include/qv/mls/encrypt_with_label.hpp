#pragma once
// EncryptWithLabel/DecryptWithLabel: HPKE base mode (DHKEM X25519, AES-128-GCM) with
// EncryptContext { "MLS 1.0 " + label, context } as info and no additional data.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/group.hpp"

namespace qv::mls {

[[nodiscard]] std::expected<HpkeCiphertext, MlsError> encrypt_with_label(ByteView public_key, ByteView label, ByteView context,
                                                           ByteView plaintext,
                                                           RandomSource& random = system_random());
// The same seal with an ephemeral key pair made ahead: many seals' pairs made together share
// one field inversion, and seals run at once give the bytes of seals run one by one.
[[nodiscard]] std::expected<HpkeCiphertext, MlsError> encrypt_with_label(ByteView public_key, ByteView label, ByteView context,
                                                           ByteView plaintext, const crypto::hpke::KeyPair& ephemeral);
[[nodiscard]] std::expected<Bytes, MlsError> decrypt_with_label(ByteView private_key, ByteView label, ByteView context,
                                                  const HpkeCiphertext& ciphertext);

}  // namespace qv::mls
