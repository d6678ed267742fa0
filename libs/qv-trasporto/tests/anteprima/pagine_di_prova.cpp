/*
 * Serves test pages with blocking calls on a loopback port: one thread accepts, and each accepted
 * connection gets a thread that reads one request head, asks the handler for bytes, writes them
 * and shuts the socket down. The lists of sockets and threads are filled by the accepting thread
 * under the mutex and emptied of work by the destructor. Handlers run on the connection threads,
 * so two of them may run at once.
 */
#include "anteprima/pagine_di_prova.hpp"

#include <sys/socket.h>

#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace qv::trasporto::prova {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string pagina(int status, const std::string& corpo, const std::string& tipo, const std::string& intestazioni) {
  // The length is taken from corpo, so "ciao" declares 4. Extra headers go in as they are, and
  // must bring their own closing \r\n.
  return fmt::format("HTTP/1.1 {} X\r\ncontent-type: {}\r\n{}content-length: {}\r\n\r\n{}", status, tipo, intestazioni,
                     corpo.size(), corpo);
}

struct ServerDiPagine::Impl {
  asio::io_context ctx;
  std::optional<asio::ssl::context> ssl;
  tcp::acceptor acceptor{ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  Pagine pagine;
  std::atomic<int> connessioni{0};
  std::atomic<bool> fermo{false};
  std::mutex mutex;
  // Keeping the sockets here holds their descriptors open until Impl goes, so the destructor never
  // shuts down a number already reused elsewhere.
  std::list<std::shared_ptr<tcp::socket>> aperte;
  std::list<std::thread> thread;
  std::thread accettatore;

  template <class Stream>
  void servi(Stream& stream) {
    boost::system::error_code ec;
    asio::streambuf buf;
    auto n = asio::read_until(stream, buf, "\r\n\r\n", ec);
    if (ec) return;
    std::string testa(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<long>(n));
    auto spazio = testa.find(' ');
    // Takes what lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
    // giving two characters from 4, "/a".
    auto bytes = pagine(testa.substr(spazio + 1, testa.find(' ', spazio + 1) - spazio - 1));
    if (!bytes) {
      char c;
      // Blocks until the client sends something or leaves, or until the destructor shuts the
      // socket down.
      stream.read_some(asio::buffer(&c, 1), ec);
      return;
    }
    asio::write(stream, asio::buffer(*bytes), ec);
  }

  void servi(const std::shared_ptr<tcp::socket>& socket) {
    if (!ssl) {
      servi(*socket);
    } else {
      asio::ssl::stream<tcp::socket&> stream(*socket, *ssl);
      boost::system::error_code ec;
      stream.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) servi(stream);
    }
    ::shutdown(socket->native_handle(), SHUT_RDWR);
  }
};

ServerDiPagine::ServerDiPagine(Pagine pagine, const test::IssuedCert* certificato) : impl_(std::make_unique<Impl>()) {
  impl_->pagine = std::move(pagine);
  if (certificato) {
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain(asio::buffer(certificato->chain_pem));
    impl_->ssl->use_private_key(asio::buffer(certificato->key_pem), asio::ssl::context::pem);
  }
  impl_->accettatore = std::thread([impl = impl_.get()] {
    while (!impl->fermo) {
      auto socket = std::make_shared<tcp::socket>(impl->ctx);
      boost::system::error_code ec;
      impl->acceptor.accept(*socket, ec);
      // The destructor's own connection ends here, before it is counted.
      if (ec || impl->fermo) return;
      ++impl->connessioni;
      std::lock_guard lock(impl->mutex);
      impl->aperte.push_back(socket);
      impl->thread.emplace_back([impl, socket] { impl->servi(socket); });
    }
  });
}

ServerDiPagine::~ServerDiPagine() {
  // Set before the connection that wakes accept; the other way round, the thread could take it for
  // a client and block again.
  impl_->fermo = true;
  boost::system::error_code ec;
  {
    tcp::socket sveglia(impl_->ctx);
    sveglia.connect(impl_->acceptor.local_endpoint(), ec);
    impl_->accettatore.join();
  }
  // Locked after the join, because the accepting thread may need the mutex to finish its last
  // turn. The shutdowns then free blocked reads, so the joins below can end.
  std::lock_guard lock(impl_->mutex);
  for (auto& s : impl_->aperte) ::shutdown(s->native_handle(), SHUT_RDWR);
  for (auto& t : impl_->thread) t.join();
}

std::uint16_t ServerDiPagine::porta() const { return impl_->acceptor.local_endpoint().port(); }
int ServerDiPagine::connessioni() const { return impl_->connessioni; }

}  // namespace qv::trasporto::prova
