#pragma once
// A file the user chose for a contact, noted before it is sealed on this device: a run killed
// while it seals leaves this note, and the next run makes of it the row of a file not sent.

#include <string>
#include <string_view>

#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct FileInSigillo {
  // The contact's username, as the send names it.
  std::string destinazione;
  std::string percorso;
  std::string mime;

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
  };
};

}  // namespace qv::protocol::json
