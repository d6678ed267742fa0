#pragma once
// The PSK secret of an epoch: each pre-shared key, labelled with its id and its place
// among the others, folded into one secret.

#include <expected>
#include <span>

#include "qv/mls/crypto.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/group.hpp"

namespace qv::mls {

struct ResolvedPsk {
  PreSharedKeyId id;
  SecretBytes secret;
};

// Zeros when there are none.
[[nodiscard]] std::expected<HashSecret, MlsError> psk_secret(std::span<const ResolvedPsk> psks);

}  // namespace qv::mls
