#pragma once
// The server side of the transport: Beast and Asio live only in the files that include this.

#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "qv/servizio/stato.hpp"

namespace qv::servizio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Flusso = asio::ssl::stream<beast::tcp_stream>;
using RichiestaHttp = http::request<http::string_body>;

// Accepts on 127.0.0.1 until the context stops; returns the bound port.
std::uint16_t ascolta(asio::io_context& contesto, asio::ssl::context& tls, Stato& stato, Vista vista,
                      std::uint16_t porta);
// Serves one accepted connection: TLS, then HTTP requests until it closes or upgrades.
void servi_connessione(asio::ip::tcp::socket socket, asio::ssl::context& tls, Stato& stato, Vista vista);
// Takes over a connection whose request asked for the websocket.
void servi_websocket(Flusso flusso, RichiestaHttp richiesta, Stato& stato);

}  // namespace qv::servizio
