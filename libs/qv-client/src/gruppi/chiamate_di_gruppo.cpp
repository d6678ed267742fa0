#include "qv/client/gruppi/chiamate_di_gruppo.hpp"

#include "qv/client/gruppi/richieste.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

boost::asio::awaitable<std::expected<void, ClientError>> announce_group_call_step(Engine&, PassoDellaChiamataDiGruppo) {
  co_return std::unexpected(unknown_group());
}

}  // namespace qv::client
