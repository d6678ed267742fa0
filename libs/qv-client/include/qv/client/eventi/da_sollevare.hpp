#pragma once
// The events of the parts of the engine that do not raise them yet: direct channels and the expiry of attachments. The interface already reads them, and the
// bridge writes them; the part that starts raising one moves it into `ClientEvent`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/client/eventi/descritto.hpp"

namespace qv::client::eventi {

// Direct channels to nearby devices: a connection has data to write, is to be closed; an
// announcement; a device to connect to.
struct DirettoDaScrivere {
  std::uint64_t conn = 0;
  bool operator==(const DirettoDaScrivere&) const = default;
  static constexpr std::string_view tipo = "diretto_da_scrivere";
  static constexpr auto campi = json::Fields{json::field("conn", &DirettoDaScrivere::conn)};
};
struct DirettoChiudi {
  std::uint64_t conn = 0;
  bool operator==(const DirettoChiudi&) const = default;
  static constexpr std::string_view tipo = "diretto_chiudi";
  static constexpr auto campi = json::Fields{json::field("conn", &DirettoChiudi::conn)};
};
struct DirettoAnnuncio {
  bool operator==(const DirettoAnnuncio&) const = default;
  static constexpr std::string_view tipo = "diretto_annuncio";
  static constexpr auto campi = json::Fields{};
};
struct DirettoCollega {
  std::string vicino;
  std::vector<std::string> estremi;
  std::uint16_t porta = 0;
  bool operator==(const DirettoCollega&) const = default;
  static constexpr std::string_view tipo = "diretto_collega";
  static constexpr auto campi = json::Fields{
      json::field("vicino", &DirettoCollega::vicino),
      json::field("estremi", &DirettoCollega::estremi),
      json::field("porta", &DirettoCollega::porta),
  };
};
// A message went to the peer over a direct channel.
struct ConsegnatoDiretto {
  std::string peer;
  std::string uid;
  bool operator==(const ConsegnatoDiretto&) const = default;
  static constexpr std::string_view tipo = "consegnato_diretto";
  static constexpr auto campi = json::Fields{
      json::field("peer", &ConsegnatoDiretto::peer),
      json::field("uid", &ConsegnatoDiretto::uid),
  };
};
// The attachment of a message expired: `peer` for a one-to-one message, `group_id` for a group's.
struct AllegatoScaduto {
  std::optional<std::string> peer{};
  std::optional<std::string> group_id{};
  std::int64_t message_id = 0;
  bool operator==(const AllegatoScaduto&) const = default;
  static constexpr std::string_view tipo = "allegato_scaduto";
  static constexpr auto campi = json::Fields{
      json::field("peer", &AllegatoScaduto::peer, json::omit_empty),
      json::field("group_id", &AllegatoScaduto::group_id, json::omit_empty),
      json::field("message_id", &AllegatoScaduto::message_id),
  };
};

}  // namespace qv::client::eventi

namespace qv::client {

using EventoDaSollevare =
    std::variant<eventi::DirettoDaScrivere, eventi::DirettoChiudi, eventi::DirettoAnnuncio, eventi::DirettoCollega,
                 eventi::ConsegnatoDiretto, eventi::AllegatoScaduto>;

}  // namespace qv::client
