/*
 * This is a small blocking HTTPS server for tests. One thread accepts connections and gives each
 * its own thread, which does the handshake and then loops: read a request, pass it to the test's
 * callback, write back the raw bytes it returns. The stop flag, the list of open streams and the
 * list of threads are shared between the accept loop and the destructor, which must stop and join
 * everything in a fixed order.
 */
#include "server_di_prova.hpp"

#include <sys/socket.h>

#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace qv::trasporto::prova {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Extra headers are pasted in as they stand, so each must end with its own CRLF. The length is
// taken from the body: "ciao" gives content-length 4.
std::string risposta(int status, const std::string& corpo, const std::string& intestazioni) {
  return fmt::format("HTTP/1.1 {} X\r\n{}content-length: {}\r\n\r\n{}", status, intestazioni, corpo.size(), corpo);
}

struct ServerDiProva::Impl {
  asio::io_context ctx;
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  // Port 0 lets the system pick a free one. The acceptor listens from construction, so a client
  // may connect before the accept thread has started.
  tcp::acceptor acceptor{ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  Risponditore risponditore;
  std::atomic<int> connessioni{0};
  std::atomic<bool> fermo{false};
  std::mutex mutex;
  std::list<std::shared_ptr<asio::ssl::stream<tcp::socket>>> aperte;
  std::list<std::thread> thread;
  std::thread accettatore;

  void servi(std::shared_ptr<asio::ssl::stream<tcp::socket>> stream) {
    boost::system::error_code ec;
    stream->handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    asio::streambuf buf;
    while (!fermo) {
      // The count returned ends just after the blank line, but the buffer may already hold part of
      // the body, so only that many bytes are consumed.
      auto n = asio::read_until(*stream, buf, "\r\n\r\n", ec);
      if (ec) return;
      std::string testa(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<long>(n));
      buf.consume(n);
      RichiestaRicevuta r;
      auto spazio = testa.find(' ');
      r.metodo = testa.substr(0, spazio);
      r.target = testa.substr(spazio + 1, testa.find(' ', spazio + 1) - spazio - 1);
      r.intestazioni = testa;
      auto cl = testa.find("Content-Length: ");
      if (cl != std::string::npos) {
        // 16 is the length of "Content-Length: ", and stoul stops at the carriage return. The
        // search is case-sensitive, so it relies on the client spelling the header this way.
        auto lunghezza = std::stoul(testa.substr(cl + 16));
        // Only the missing part is read: for a body of 10 bytes with 4 already buffered, 6 more.
        // Asking for all 10 would block.
        if (buf.size() < lunghezza) asio::read(*stream, buf, asio::transfer_exactly(lunghezza - buf.size()), ec);
        if (ec) return;
        r.corpo.assign(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<long>(lunghezza));
        // The body must leave the buffer, or the next request on this connection would be parsed
        // starting from it.
        buf.consume(lunghezza);
      }
      auto bytes = risponditore(r);
      if (!bytes) {
        // Unanswered: wait for the client to close.
        char c;
        stream->read_some(asio::buffer(&c, 1), ec);
        return;
      }
      asio::write(*stream, asio::buffer(*bytes), ec);
      if (ec) return;
    }
  }
};

ServerDiProva::ServerDiProva(const test::IssuedCert& certificato, Risponditore risponditore)
    : impl_(std::make_unique<Impl>()) {
  // The callback, certificate and key are set before the accept thread starts, because that thread
  // and the connection threads read them without a lock.
  impl_->risponditore = std::move(risponditore);
  impl_->ssl.use_certificate_chain(asio::buffer(certificato.chain_pem));
  impl_->ssl.use_private_key(asio::buffer(certificato.key_pem), asio::ssl::context::pem);
  impl_->accettatore = std::thread([impl = impl_.get()] {
    while (!impl->fermo) {
      auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(impl->ctx, impl->ssl);
      boost::system::error_code ec;
      impl->acceptor.accept(stream->next_layer(), ec);
      // When stopping, the accepted connection may be the destructor's own wake-up call, so the
      // flag is checked before it is counted or served.
      if (ec || impl->fermo) return;
      // Counted before the handshake, so a connection that later fails TLS is included.
      ++impl->connessioni;
      std::lock_guard lock(impl->mutex);
      impl->aperte.push_back(stream);
      impl->thread.emplace_back([impl, stream] { impl->servi(stream); });
    }
  });
}

ServerDiProva::~ServerDiProva() {
  // The flag has to be set before the wake-up connection, or the accept thread would serve that
  // connection and block again in accept.
  impl_->fermo = true;
  boost::system::error_code ec;
  {
    // A connection to ourselves wakes the blocked accept.
    tcp::socket sveglia(impl_->ctx);
    sveglia.connect(impl_->acceptor.local_endpoint(), ec);
    // Once the accept thread has ended, no stream or thread can be added, so the loops below see
    // complete lists.
    impl_->accettatore.join();
  }
  std::lock_guard lock(impl_->mutex);
  // A shutdown of the descriptor wakes the blocked reads without touching the socket objects
  // beside the threads that use them.
  for (auto& s : impl_->aperte) ::shutdown(s->next_layer().native_handle(), SHUT_RDWR);
  // Joining while holding the mutex cannot deadlock, because the connection threads never take it.
  for (auto& t : impl_->thread) t.join();
}

std::uint16_t ServerDiProva::porta() const { return impl_->acceptor.local_endpoint().port(); }
int ServerDiProva::connessioni() const { return impl_->connessioni; }

}  // namespace qv::trasporto::prova
