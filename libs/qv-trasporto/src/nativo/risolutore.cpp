/*
 * Looks up host names through the system resolver and returns addresses paired with the port, or
 * an error text naming the host. One stateless instance is shared by all callers of
 * system_resolver.
 */
#include "qv/trasporto/nativo/risolutore.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace qv::trasporto {

namespace asio = boost::asio;

namespace {

class RisolutoreDiSistema final : public RisolutoreDiNomi {
 public:
  asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(std::string host,
                                                                                     std::uint16_t porta) const override {
    // Built anew for each call on the awaiting coroutine's executor, so the shared const object
    // keeps nothing between lookups.
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [ec, risultati] =
        co_await resolver.async_resolve(host, std::to_string(porta), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(fmt::format("il nome {} non si risolve: {}", host, ec.message()));
    std::vector<IndirizzoDiRete> out;
    // The system's order is kept, and apri_connessione tries the addresses in that order.
    for (const auto& r : risultati) out.push_back({r.endpoint().address(), r.endpoint().port()});
    co_return out;
  }
};

}  // namespace

std::shared_ptr<const RisolutoreDiNomi> system_resolver() {
  // A local static is initialised once, even when several threads make the first call together.
  static const auto risolutore = std::make_shared<RisolutoreDiSistema>();
  return risolutore;
}

}  // namespace qv::trasporto
