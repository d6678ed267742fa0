#pragma once
// Who was sent an attachment and who has collected it; and an upload still owed to the peer
// of a direct file transfer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct Ritiri {
  // Recipients that reported collecting the attachment.
  std::vector<std::string> fatti;
  // Recipient addresses, in their text form.
  std::vector<std::string> destinatari;
  // The row of the message that carried the attachment, once known.
  std::optional<std::int64_t> riga;

  bool operator==(const Ritiri&) const = default;
};

struct DaCaricare {
  std::string peer;
  std::uint64_t dichiarato = 0;

  bool operator==(const DaCaricare&) const = default;
};

// The record after adding a recipient: none when nothing changes and nothing is to be written.
// `stored` is the record as read, if it read.
std::optional<Ritiri> add_recipient(std::optional<Ritiri> stored, const std::string& address,
                                    std::optional<std::int64_t> row);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Ritiri> {
  static constexpr std::string_view expecting = "struct Ritiri";
  static constexpr auto fields = Fields{
      field("fatti", &Ritiri::fatti),
      field("destinatari", &Ritiri::destinatari, defaulted),
      field("riga", &Ritiri::riga, defaulted, omit_empty),
  };
};

template <>
struct Record<DaCaricare> {
  static constexpr std::string_view expecting = "struct DaCaricare";
  static constexpr auto fields = Fields{
      field("peer", &DaCaricare::peer),
      field("dichiarato", &DaCaricare::dichiarato),
  };
};

}  // namespace qv::protocol::json
