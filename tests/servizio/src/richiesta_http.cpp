/*
 * Awaits one HTTP request into the caller's parser; as_tuple returns the error as a value, so a
 * closed connection gives false, not an exception.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

#include "sessione_http.hpp"

namespace qv::servizio {

asio::awaitable<bool> leggi_richiesta(Flusso& flusso, beast::flat_buffer& memoria,
                                      http::request_parser<http::string_body>& lettore) {
  auto [e, n] = co_await http::async_read(flusso, memoria, lettore, asio::as_tuple(asio::use_awaitable));
  co_return !e;
}

}  // namespace qv::servizio
