#pragma once
// The resolver of the link-preview client: a name is refused as a whole when any address it
// leads to is not one the address rule lets a preview contact, so that a public name cannot
// lead the fetch into the user's own machine or home network.

#include <functional>
#include <memory>

#include "qv/trasporto/nativo/risolutore.hpp"

namespace qv::trasporto {

// The preview fetcher's address rule, with its allow-list and its view of the local networks.
using RegolaDegliIndirizzi = std::function<bool(const boost::asio::ip::address& ip)>;

// One host name through the wrapped lookup, then every address it gave through the rule, in the
// lookup's order; the first address refused fails the whole name.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> preview_resolve(
    std::shared_ptr<const RisolutoreDiNomi> lookup, std::shared_ptr<const RegolaDegliIndirizzi> rule, std::string host,
    std::uint16_t porta);

class RisolutoreAnteprime final : public RisolutoreDiNomi {
 public:
  RisolutoreAnteprime(std::shared_ptr<const RisolutoreDiNomi> avvolto, std::shared_ptr<const RegolaDegliIndirizzi> regola)
      : avvolto_(std::move(avvolto)), regola_(std::move(regola)) {}

  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(
      std::string host, std::uint16_t porta) const override;

 private:
  std::shared_ptr<const RisolutoreDiNomi> avvolto_;
  std::shared_ptr<const RegolaDegliIndirizzi> regola_;
};

}  // namespace qv::trasporto
