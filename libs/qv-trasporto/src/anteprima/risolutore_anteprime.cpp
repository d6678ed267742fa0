/*
 * Resolves a name through the wrapped resolver and hands the answers back only if the rule accepts
 * each of them.
 */
#include "qv/trasporto/anteprima/risolutore_anteprime.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> preview_resolve(
    std::shared_ptr<const RisolutoreDiNomi> lookup, std::shared_ptr<const RegolaDegliIndirizzi> rule, std::string host,
    std::uint16_t porta) {
  // Held by value: the shared parts stay alive until the resolution ends.
  auto indirizzi = co_await lookup->risolvi(std::move(host), porta);
  if (!indirizzi) co_return indirizzi;
  // A successful but empty answer becomes an error, so a success holds at least one address.
  if (indirizzi->empty()) co_return std::unexpected(std::string("il nome non porta a nessun indirizzo"));
  // One refused address fails the whole name: with one public answer and one refused, neither is
  // returned.
  for (const auto& a : *indirizzi) {
    if (!(*rule)(a.ip)) co_return std::unexpected(a.ip.to_string() + " non e un indirizzo pubblico, o e della rete di casa");
  }
  co_return indirizzi;
}

asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> RisolutoreAnteprime::risolvi(
    std::string host, std::uint16_t porta) const {
  return preview_resolve(avvolto_, regola_, std::move(host), porta);
}

}  // namespace qv::trasporto
