#pragma once
// JSON of the stored ratchet state.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/ratchet_snapshot.hpp"

namespace qv::protocol::json {

template <>
struct Record<SkippedKey> {
  static constexpr std::string_view expecting = "a tuple of size 3";
  static constexpr auto fields = std::tuple{
      field("ratchet_key", &SkippedKey::ratchet_key),
      field("number", &SkippedKey::number),
      field("message_key", &SkippedKey::message_key),
  };
};

template <>
struct Record<RatchetSnapshot> {
  using S = RatchetSnapshot;
  static constexpr std::string_view expecting = "struct RatchetSnapshot";
  static constexpr auto fields = std::tuple{
      field("self_ratchet", &S::self_ratchet),
      field("remote_ratchet", &S::remote_ratchet),
      field("root", &S::root),
      field("send_chain", &S::send_chain),
      field("recv_chain", &S::recv_chain),
      field("send_count", &S::send_count),
      field("recv_count", &S::recv_count),
      field("previous_send_count", &S::previous_send_count),
      field("skipped", &S::skipped, with<ListWith<TupleOf<SkippedKey>>>),
      field("skipped_nate_ms", &S::skipped_nate_ms, defaulted, omit_empty),
      field("associated_data", &S::associated_data),
      field("kem_self", &S::kem_self, defaulted, omit_empty),
      field("kem_advertise", &S::kem_advertise, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("kem_out", &S::kem_out, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("kem_peer", &S::kem_peer, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("passi", &S::passi, defaulted),
      field("sfasamento", &S::sfasamento, defaulted),
      field("self_ratchet_public", &S::self_ratchet_public, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
