#pragma once
// A file the user chose for a contact or a group, noted before it is sealed on this device: a run
// killed while it seals leaves this note, and the next run makes of it the row of a file not sent.

#include <string>
#include <string_view>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct FileInSigillo {
  // The contact's username, as the send names it, or the group's id.
  std::string destinazione;
  std::string percorso;
  std::string mime;
  // Left out for a contact, as the notes written before groups had them.
  bool gruppo = false;

  bool operator==(const FileInSigillo&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<FileInSigillo> {
  using C = FileInSigillo;
  static constexpr std::string_view expecting = "struct FileInSigillo";
  static constexpr auto fields = Fields{
      field("destinazione", &C::destinazione),
      field("percorso", &C::percorso),
      field("mime", &C::mime),
      field("gruppo", &C::gruppo, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
