#pragma once
// JSON of the sealed envelope and of the sealed-sending request.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/sealed.hpp"

namespace qv::protocol::json {

template <>
struct Record<SealedEnvelope> {
  static constexpr std::string_view expecting = "struct SealedEnvelope";
  static constexpr auto fields = std::tuple{
      field("ephemeral", &SealedEnvelope::ephemeral),
      field("ciphertext", &SealedEnvelope::ciphertext, with<HexBytes>),
  };
};

template <>
struct Record<SealedSendRequest> {
  static constexpr std::string_view expecting = "struct SealedSendRequest";
  static constexpr auto fields = std::tuple{
      field("to", &SealedSendRequest::to),
      field("to_device", &SealedSendRequest::to_device),
      field("access_key", &SealedSendRequest::access_key),
      field("sealed", &SealedSendRequest::sealed),
      field("urgente", &SealedSendRequest::urgente, defaulted, omit_empty),
      field("sveglia", &SealedSendRequest::sveglia, defaulted),
  };
};

}  // namespace qv::protocol::json
