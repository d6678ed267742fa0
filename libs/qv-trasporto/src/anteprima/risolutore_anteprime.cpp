#include "qv/trasporto/anteprima/risolutore_anteprime.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

asio::awaitable<std::expected<std::vector<IndirizzoDiRete>, std::string>> RisolutoreAnteprime::risolvi(
    std::string host, std::uint16_t porta) const {
  // The shared parts stay alive until the resolution ends.
  auto avvolto = avvolto_;
  auto regola = regola_;
  auto indirizzi = co_await avvolto->risolvi(std::move(host), porta);
  if (!indirizzi) co_return indirizzi;
  if (indirizzi->empty()) co_return std::unexpected(std::string("il nome non porta a nessun indirizzo"));
  for (const auto& a : *indirizzi) {
    if (!(*regola)(a.ip)) co_return std::unexpected(a.ip.to_string() + " non e un indirizzo pubblico, o e della rete di casa");
  }
  co_return indirizzi;
}

}  // namespace qv::trasporto
