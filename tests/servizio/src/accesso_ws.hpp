#pragma once
// The accept answers the upgrade from inside Beast: it writes the interim 100 when the request
// expects it, then the 101, and each write visits every buffer form its serializer may hand
// to TLS. Those two visits were most of the accept's code; each compiles in a file of its own
// (websocket_continua.cpp, websocket_risposta.cpp), and the accept only calls them.
// Beast's own names are spelled out because an explicit instantiation may name its private ones.

#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include "presa_ws.hpp"

namespace qv::servizio {

// What `co_await async_accept(richiesta, as_tuple(use_awaitable))` hands to Beast.
using AttesaDellAccesso = asio::detail::as_tuple_handler<
    asio::detail::awaitable_handler<asio::any_io_executor, std::tuple<boost::system::error_code>>>;

}  // namespace qv::servizio

// The step of the accept's write of a response with this body that hands one buffer form to TLS.
#define QV_PASSO_DELLA_RISPOSTA_WS(Body)                                                                            \
  ::boost::beast::http::detail::write_some_op<                                                                      \
      ::boost::beast::http::detail::write_op<                                                                       \
          ::boost::beast::http::detail::write_msg_op<                                                               \
              ::boost::beast::websocket::stream<::qv::servizio::Flusso>::response_op<                               \
                  ::qv::servizio::AttesaDellAccesso>,                                                               \
              ::qv::servizio::Flusso, false, Body, ::boost::beast::http::fields>,                                   \
          ::qv::servizio::Flusso, ::boost::beast::http::detail::serializer_is_done, false, Body,                    \
          ::boost::beast::http::fields>,                                                                            \
      ::qv::servizio::Flusso, false, Body, ::boost::beast::http::fields>::lambda

// The serializer's visit of its buffer forms for that write.
#define QV_VISITA_DELLA_RISPOSTA_WS(Body)                                                                           \
  void ::boost::beast::http::serializer<false, Body, ::boost::beast::http::fields>::next<                          \
      QV_PASSO_DELLA_RISPOSTA_WS(Body)&>(::boost::system::error_code&, QV_PASSO_DELLA_RISPOSTA_WS(Body)&)

extern template QV_VISITA_DELLA_RISPOSTA_WS(::boost::beast::http::empty_body);
extern template QV_VISITA_DELLA_RISPOSTA_WS(::boost::beast::http::string_body);
