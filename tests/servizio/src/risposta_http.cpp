/*
 * Turns a Risposta into an HTTP response and writes it to the stream, handing back a write error
 * as false instead of throwing.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

#include "sessione_http.hpp"

namespace qv::servizio {
namespace {

http::response<http::string_body> come_risposta(Risposta r, const RichiestaHttp& http) {
  http::response<http::string_body> out{static_cast<http::status>(r.stato), http.version()};
  out.set(http::field::content_type, r.tipo);
  out.keep_alive(http.keep_alive());
  out.body() = std::move(r.corpo);
  out.prepare_payload();
  return out;
}

}  // namespace

asio::awaitable<bool> rispondi(Flusso& flusso, Risposta risposta, const RichiestaHttp& richiesta) {
  // Kept in the coroutine's frame because async_write holds a reference to the message until the
  // write ends.
  auto uscita = come_risposta(std::move(risposta), richiesta);
  auto [e, n] = co_await http::async_write(flusso, uscita, asio::as_tuple(asio::use_awaitable));
  co_return !e;
}

}  // namespace qv::servizio
