#pragma once
// Name resolution behind an interface, so that a client can check every address a name
// leads to before it connects.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

namespace qv::trasporto {

struct IndirizzoDiRete {
  boost::asio::ip::address ip;
  std::uint16_t porta = 0;

  bool operator==(const IndirizzoDiRete&) const = default;
};

class RisolutoreDiNomi {
 public:
  virtual ~RisolutoreDiNomi() = default;
  // The addresses in the resolver's order, or the failure's text.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(
      std::string host, std::uint16_t porta) const = 0;
};

// The system's resolver, run off the runtime's threads.
std::shared_ptr<const RisolutoreDiNomi> system_resolver();

}  // namespace qv::trasporto
