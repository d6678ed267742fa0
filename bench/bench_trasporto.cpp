// Requests over one keep-alive HTTPS connection on loopback: the transport's exchange against
// the same exchange written directly with Beast over OpenSSL.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "floor.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "server_di_prova.hpp"
#include "support_di_prova.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace qv;
using namespace qv::trasporto;

// Both sides reach the same in-process server over loopback and reuse one connection, so the ratio
// sets one request against another rather than one handshake against another.
void BM_KeepAliveRequestAgainstBeast(benchmark::State& state) {
  test::TestCa ca;
  auto leaf = ca.issue(test::LeafRequest({"chat.example"}));
  prova::ServerDiProva server(leaf, [](const prova::RichiestaRicevuta&) { return prova::risposta(200, "{\"ok\":true}"); });
  Key32 impronta;
  // The digest of the leaf's public key info goes into the client's Fiducia for this host name.
  std::copy(leaf.spki_sha256.begin(), leaf.spki_sha256.end(), impronta.begin());

  asio::io_context ctx;
  auto cliente = *new_https_client(Fiducia{{"chat.example"}, {impronta}, {}}, esecuzione::orologio_di_sistema(),
                                   std::make_shared<prova::RisolutoreLocale>());
  const auto url = fmt::format("https://chat.example:{}/v1/health", server.porta());
  // One request as a coroutine, driven to its end on this thread. run() leaves the context stopped
  // once it is out of work, so without restart() the next call would run nothing; get() rethrows
  // what the coroutine threw.
  auto ours = [&] {
    NativeRequest r;
    r.url = url;
    auto f = asio::co_spawn(ctx, cliente->native_request(std::move(r)), asio::use_future);
    ctx.restart();
    ctx.run();
    benchmark::DoNotOptimize(f.get());
  };

  // The floor: one connection made once, then write and read on it, nothing else.
  asio::ssl::context ssl(asio::ssl::context::tls_client);
  ssl.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<asio::ip::tcp::socket> stream(ctx, ssl);
  stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.porta()});
  stream.handshake(asio::ssl::stream_base::client);
  // Lives as long as the connection: a read may take in bytes past the current response, and the
  // next read must find them here.
  boost::beast::flat_buffer buffer;
  auto beast_diretto = [&] {
    http::request<http::empty_body> req{http::verb::get, "/v1/health", 11};
    req.set(http::field::host, "chat.example");
    http::write(stream, req);
    http::response<http::vector_body<std::uint8_t>> res;
    http::read(stream, buffer, res);
    benchmark::DoNotOptimize(res);
  };
  // Batches of 100: the manual time covers a whole batch, the counters one call. A batch of 20 ms
  // reports ours_us = 200.
  qv::bench::against_floor(state, 100, ours, beast_diretto);
}
BENCHMARK(BM_KeepAliveRequestAgainstBeast)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
