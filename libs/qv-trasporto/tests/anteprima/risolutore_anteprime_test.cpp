/*
 * Checks how the preview resolver filters what the system resolver returns. A fixed resolver hands
 * over a prepared outcome, a rule written here says which addresses are public, and the helper
 * risolvi runs the coroutine to its end and returns the result to compare with the table.
 */
#include "qv/trasporto/anteprima/risolutore_anteprime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace qv::trasporto {
namespace {

namespace asio = boost::asio;

// Gives the same outcome whatever name and port are asked, so a case depends on its addresses
// alone.
class RisolutoreFisso final : public RisolutoreDiNomi {
 public:
  explicit RisolutoreFisso(std::expected<std::vector<IndirizzoDiRete>, std::string> esito) : esito_(std::move(esito)) {}
  asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> risolvi(std::string,
                                                                                     std::uint16_t) const override {
    co_return esito_;
  }

 private:
  std::expected<std::vector<IndirizzoDiRete>, std::string> esito_;
};

IndirizzoDiRete ip(const char* testo) { return {asio::ip::make_address(testo), 443}; }

std::expected<std::vector<IndirizzoDiRete>, std::string> risolvi(
    std::expected<std::vector<IndirizzoDiRete>, std::string> dal_sistema) {
  // Public here: anything outside 10/8, 192.168/16 and loopback, unless allowed.
  auto regola = std::make_shared<const RegolaDegliIndirizzi>([](const asio::ip::address& a) {
    if (a == asio::ip::make_address("192.168.1.50")) return true;
    if (a.is_loopback()) return false;
    // Other IPv6 addresses pass here, since to_v4 throws on them.
    if (!a.is_v4()) return true;
    auto b = a.to_v4().to_bytes();
    return b[0] != 10 && !(b[0] == 192 && b[1] == 168);
  });
  RisolutoreAnteprime r(std::make_shared<RisolutoreFisso>(std::move(dal_sistema)), regola);
  asio::io_context ctx;
  // Nothing runs until ctx.run(), which returns once the coroutine is over; r and ctx outlive it,
  // and get() does not wait.
  auto f = asio::co_spawn(ctx, r.risolvi("esempio.it", 443), asio::use_future);
  ctx.run();
  return f.get();
}

TEST(RisolutoreAnteprimeTest, ANameIsRefusedWhenAnyOfItsAddressesIsPrivate) {
  using Esito = std::expected<std::vector<IndirizzoDiRete>, std::string>;
  struct Caso {
    Esito dal_sistema;
    Esito atteso;
  };
  // One refused address refuses the whole name, whether it comes first or last, and the error
  // names that address. An empty list is an error of its own, and a failure of the system resolver
  // passes through unchanged.
  const std::vector<Caso> casi{
      {std::vector{ip("93.184.216.34"), ip("2606:2800::1")}, std::vector{ip("93.184.216.34"), ip("2606:2800::1")}},
      {std::vector{ip("93.184.216.34"), ip("10.0.0.7")}, std::unexpected("10.0.0.7 non e un indirizzo pubblico, o e della rete di casa")},
      {std::vector{ip("127.0.0.1"), ip("93.184.216.34")}, std::unexpected("127.0.0.1 non e un indirizzo pubblico, o e della rete di casa")},
      {std::vector{ip("::1")}, std::unexpected("::1 non e un indirizzo pubblico, o e della rete di casa")},
      {std::vector{ip("192.168.1.50")}, std::vector{ip("192.168.1.50")}},
      {std::vector<IndirizzoDiRete>{}, std::unexpected("il nome non porta a nessun indirizzo")},
      {std::unexpected("il nome non si risolve"), std::unexpected("il nome non si risolve")},
  };
  for (std::size_t i = 0; i < casi.size(); ++i) EXPECT_EQ(risolvi(casi[i].dal_sistema), casi[i].atteso) << i;
}

}  // namespace
}  // namespace qv::trasporto
