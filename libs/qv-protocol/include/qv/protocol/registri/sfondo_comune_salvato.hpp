#pragma once
// A device's state of the wallpaper that a conversation's participants share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct SfondoComuneSalvato {
  std::uint8_t v = 1;
  // The content is in the store beside the record.
  bool c_e_blob = false;
  // An image still to fetch.
  std::optional<AttachmentRef> da_scaricare;
  // Set from one of the user's own devices.
  bool da_me = false;
  std::uint64_t versione = 0;
  std::string uid;
  bool vale = false;
  // The user refuses the counterpart's shared wallpapers.
  bool rifiutato = false;
  // A new one came from the counterpart while refused.
  bool nuovo_da_parte = false;

  bool operator==(const SfondoComuneSalvato&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<SfondoComuneSalvato> {
  using S = SfondoComuneSalvato;
  static constexpr std::string_view expecting = "struct SfondoComuneSalvato";
  static constexpr auto fields = Fields{
      field("v", &S::v),
      field("c_e_blob", &S::c_e_blob),
      field("da_scaricare", &S::da_scaricare),
      field("da_me", &S::da_me),
      field("versione", &S::versione),
      field("uid", &S::uid),
      field("vale", &S::vale),
      field("rifiutato", &S::rifiutato),
      field("nuovo_da_parte", &S::nuovo_da_parte),
  };
};

}  // namespace qv::protocol::json
