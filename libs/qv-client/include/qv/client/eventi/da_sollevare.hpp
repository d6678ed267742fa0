#pragma once
// The events of the parts of the engine that do not raise them yet: direct channels and the expiry of attachments. The interface already reads them, and the
// bridge writes them; the part that starts raising one moves it into `ClientEvent`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::client::eventi {

// Direct channels to nearby devices: a connection has data to write, is to be closed; an
// announcement; a device to connect to.
struct DirettoDaScrivere {
  std::uint64_t conn = 0;
  bool operator==(const DirettoDaScrivere&) const = default;
};
struct DirettoChiudi {
  std::uint64_t conn = 0;
  bool operator==(const DirettoChiudi&) const = default;
};
struct DirettoAnnuncio {
  bool operator==(const DirettoAnnuncio&) const = default;
};
struct DirettoCollega {
  std::string vicino;
  std::vector<std::string> estremi;
  std::uint16_t porta = 0;
  bool operator==(const DirettoCollega&) const = default;
};
// A message went to the peer over a direct channel.
struct ConsegnatoDiretto {
  std::string peer;
  std::string uid;
  bool operator==(const ConsegnatoDiretto&) const = default;
};
// The attachment of a message expired: `peer` for a one-to-one message, `group_id` for a group's.
struct AllegatoScaduto {
  std::optional<std::string> peer{};
  std::optional<std::string> group_id{};
  std::int64_t message_id = 0;
  bool operator==(const AllegatoScaduto&) const = default;
};

}  // namespace qv::client::eventi

namespace qv::client {

using EventoDaSollevare =
    std::variant<eventi::DirettoDaScrivere, eventi::DirettoChiudi, eventi::DirettoAnnuncio, eventi::DirettoCollega,
                 eventi::ConsegnatoDiretto, eventi::AllegatoScaduto>;

}  // namespace qv::client
