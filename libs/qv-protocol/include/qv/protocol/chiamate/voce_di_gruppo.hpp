/*
 * Defines one entry of the group-call register together with the table that maps its members to
 * JSON fields, so a new member has to be added in both places to be stored.
 */
#pragma once
// One entry of the group-call register.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct VoceDiGruppo {
  // Unique within the register; orders entries of the same time.
  std::uint64_t n = 0;
  std::string group_id;
  std::string call_id;
  std::uint64_t at_ms = 0;
  bool entrato = false;
  std::optional<std::uint32_t> durata_s;
  bool video = false;
  bool ho_aperto_io = false;
  bool non_vista = false;

  // Compares every member, so two entries that differ only in non_vista are not equal.
  bool operator==(const VoceDiGruppo&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<VoceDiGruppo> {
  using V = VoceDiGruppo;
  static constexpr std::string_view expecting = "struct VoceDiGruppo";
  // The first five fields carry no defaulted mark, unlike the last four. Only durata_s is also
  // marked omit_empty, as it is the only optional member.
  static constexpr auto fields = Fields{
      field("n", &V::n),
      field("group_id", &V::group_id),
      field("call_id", &V::call_id),
      field("at_ms", &V::at_ms),
      field("entrato", &V::entrato),
      field("durata_s", &V::durata_s, defaulted, omit_empty),
      field("video", &V::video, defaulted),
      field("ho_aperto_io", &V::ho_aperto_io, defaulted),
      field("non_vista", &V::non_vista, defaulted),
  };
};

}  // namespace qv::protocol::json
