/*
 * Listens on the loopback address and hands each accepted socket to servi_connessione, with the
 * view that belongs to the port. The accept loop is a detached coroutine, so the TLS context and
 * the state it holds by reference must outlive it.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "trasporto.hpp"

namespace qv::servizio {
namespace {

asio::awaitable<void> accetta(asio::ip::tcp::acceptor accettatore, asio::ssl::context& tls, Stato& stato,
                              Vista vista) {
  while (true) {
    auto [errore, socket] =
        co_await accettatore.async_accept(asio::make_strand(accettatore.get_executor()),
                                          asio::as_tuple(asio::use_awaitable));
    // Only a cancelled accept ends the loop; after any other error it goes on to the next
    // connection.
    if (errore == asio::error::operation_aborted) co_return;
    if (errore) continue;
    // Answers leave in more than one write: Nagle's rule would hold the last for the client's
    // delayed acknowledgement, some 40 ms per exchange.
    boost::system::error_code ignorato;
    socket.set_option(asio::ip::tcp::no_delay(true), ignorato);
    servi_connessione(std::move(socket), tls, stato, vista);
  }
}

}  // namespace

std::uint16_t ascolta(asio::io_context& contesto, asio::ssl::context& tls, Stato& stato, Vista vista,
                      std::uint16_t porta) {
  asio::ip::tcp::acceptor accettatore(contesto, {asio::ip::make_address_v4("127.0.0.1"), porta});
  // Read before the acceptor is moved away. With port 0 the system picks one, and this is how the
  // caller learns it.
  const std::uint16_t legata = accettatore.local_endpoint().port();
  asio::co_spawn(contesto, accetta(std::move(accettatore), tls, stato, vista), asio::detached);
  return legata;
}

}  // namespace qv::servizio
