#pragma once
// The identifiers the client makes for its requests: idempotency keys, derived for blob
// pieces and closings so that a repeated piece carries the same key, and random otherwise.

#include <cstdint>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"

namespace qv::trasporto {

std::string piece_idempotency_key(std::string_view blob_id, std::string_view gettone, std::uint64_t offset);
std::string closing_idempotency_key(std::string_view blob_id, std::string_view gettone);

// 16 random bytes as 32 lower-case hex digits.
std::string random_request_id(RandomSource& random = system_random());

struct CorpoJson {
  Bytes body;
  std::string content_type;
};
// {"gettone": token}: the body of a blob upload's closing and cancelling.
CorpoJson token_body(std::string_view gettone);

}  // namespace qv::trasporto
