#pragma once
// The steps of one HTTP connection of the test service. Each instantiates its own part of Beast
// over TLS, so each compiles in a file of its own: the request's read (richiesta_http.cpp) and
// the response's write (risposta_http.cpp); the handshake, the waits and the loop in
// sessione_http.cpp.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "qv/servizio/richiesta.hpp"
#include "trasporto.hpp"

namespace qv::servizio {

// False when the connection failed or closed before a whole request came.
asio::awaitable<bool> leggi_richiesta(Flusso& flusso, beast::flat_buffer& memoria,
                                      http::request_parser<http::string_body>& lettore);
// Answers the request in its HTTP version and keep-alive; false when the write failed.
asio::awaitable<bool> rispondi(Flusso& flusso, Risposta risposta, const RichiestaHttp& richiesta);

}  // namespace qv::servizio
