// The websocket over TLS once open: its messages each way and its end, and the connector that
// opens it within the time given.

#include "nativo/presa_wss.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "nativo/sentinella.hpp"
#include "qv/esecuzione/altrove.hpp"

namespace qv::trasporto {

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Tipo = MessaggioDellaPresa::Tipo;
// 16 shifted left by 20 is 16,777,216 bytes; a longer message makes the read fail, and leggi_qui
// reports it as Errore.
constexpr std::size_t kMessaggioMassimo = 16u << 20;

// The stream is created last because an SSL object takes its settings from the context at
// creation: a minimum version or verifier installed afterwards would not reliably reach it.
PresaWss::PresaWss(asio::strand<asio::any_io_executor> strand, std::shared_ptr<const Verificatore> verificatore)
    : strand_(std::move(strand)), ssl_(asio::ssl::context::tls_client), verificatore_(std::move(verificatore)) {
  SSL_CTX_set_min_proto_version(ssl_.native_handle(), TLS1_2_VERSION);
  verificatore_->installa(ssl_.native_handle());
  ws_ = std::make_unique<FlussoWss>(strand_, ssl_);
  ws_->read_message_max(kMessaggioMassimo);
}

// Closing the TCP socket makes pending reads and writes complete with an error, which is how a
// waiting coroutine gets released. It has to run on the strand, like the operations it interrupts.
void PresaWss::interrompi() {
  boost::system::error_code ignorato;
  beast::get_lowest_layer(*ws_).close(ignorato);
}

// The public calls move to the strand and run the matching _qui coroutine there; those bodies
// assume they are already on it.
asio::awaitable<MessaggioDellaPresa> PresaWss::leggi() {
  co_return co_await esecuzione::run_on(strand_, leggi_qui());
}

asio::awaitable<std::expected<void, std::string>> PresaWss::scrivi(std::string testo) {
  co_return co_await esecuzione::run_on(strand_, scrivi_qui(std::move(testo)));
}

asio::awaitable<void> PresaWss::chiudi() { co_await esecuzione::run_on(strand_, chiudi_qui()); }

// Ends of the stream come back as message types, not as exceptions: a websocket close gives
// Chiusura with the peer's reason, a connection ended without one gives Fine, and other failures
// give Errore with their text.
asio::awaitable<MessaggioDellaPresa> PresaWss::leggi_qui() {
  auto [ec, n] = co_await ws_->async_read(memoria_, kTuplaWss);
  if (ec == websocket::error::closed) co_return MessaggioDellaPresa{Tipo::Chiusura, std::string(ws_->reason().reason.data(), ws_->reason().reason.size())};
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return MessaggioDellaPresa{Tipo::Fine};
  if (ec) co_return MessaggioDellaPresa{Tipo::Errore, ec.message()};
  const Tipo tipo = ws_->got_text() ? Tipo::Testo : Tipo::Binario;
  // A binary message is reported by type alone, with empty text; its bytes are discarded below.
  std::string testo = tipo == Tipo::Testo ? beast::buffers_to_string(memoria_.data()) : std::string();
  // async_read appends to the buffer, so without this the next message would begin with the bytes
  // of this one.
  memoria_.consume(memoria_.size());
  co_return MessaggioDellaPresa{tipo, std::move(testo)};
}

asio::awaitable<std::expected<void, std::string>> PresaWss::scrivi_qui(std::string testo) {
  ws_->text(true);
  // The buffer merely points at testo, which lives in this coroutine's frame until the write
  // completes.
  auto [ec, n] = co_await ws_->async_write(asio::buffer(testo), kTuplaWss);
  if (ec) co_return std::unexpected(ec.message());
  co_return std::expected<void, std::string>{};
}

// A dead service never answers a close handshake: the socket goes at once.
asio::awaitable<void> PresaWss::chiudi_qui() {
  interrompi();
  co_return;
}

}  // namespace detail

namespace {

namespace asio = boost::asio;
using detail::PresaWss;

// One time limit covers both the opening and the first message. PresaMancata carries true when the
// watch fired, and false with an error for other failures.
asio::awaitable<std::expected<PresaAperta, PresaMancata>> connetti(std::shared_ptr<esecuzione::Orologio> orologio,
                                                                  std::shared_ptr<const RisolutoreDiNomi> risolutore,
                                                                  Fiducia fiducia, std::string indirizzo, Durata entro) {
  auto mancata = [](TransportError e) { return std::unexpected(PresaMancata{false, std::move(e)}); };
  auto verificatore = Verificatore::build(std::move(fiducia));
  if (!verificatore) co_return mancata(TransportError::failed(verificatore.error()));
  // The address reader knows the HTTP schemes; the socket's are the same addresses.
  std::string come_http = indirizzo;
  if (come_http.starts_with("wss://")) come_http.replace(0, 3, "https");
  auto ind = parse_indirizzo(come_http);
  if (!ind || ind->host.empty()) co_return mancata(TransportError::failed("indirizzo della presa senza nome"));
  if (ind->schema != "https") co_return mancata(TransportError::failed("la presa va aperta su TLS: " + indirizzo));

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto presa = std::make_unique<PresaWss>(strand, std::move(*verificatore));
  // The watch reaches the socket through a raw pointer, so presa is declared before it: locals are
  // destroyed in reverse order, and the watch is disarmed before the socket goes.
  detail::Corrente corrente{[p = presa.get()] { p->interrompi(); }};
  detail::Sentinella sentinella(strand, *orologio, esecuzione::scadenza_tra(*orologio, entro), corrente);
  auto aperta = co_await esecuzione::run_on(strand, presa->apri(*ind, *risolutore, orologio));
  // This check comes before the result because a fired watch closes the socket, and the opening
  // would then look like an ordinary connection error.
  if (sentinella.scattata()) co_return std::unexpected(PresaMancata{true});
  if (!aperta) co_return mancata(std::move(aperta).error());
  // A close or read error here does not fail the connection by itself; it is handed over as the
  // first message.
  auto primo = co_await esecuzione::run_on(strand, presa->leggi_qui());
  if (sentinella.scattata()) co_return std::unexpected(PresaMancata{true});
  // Disarmed before ownership passes to the caller, or the watch would later close a socket in
  // use.
  sentinella.disarma();
  co_return PresaAperta{std::move(presa), std::move(primo)};
}

}  // namespace

ConnettoreDiPrese connettore_di_prese(std::shared_ptr<esecuzione::Orologio> orologio,
                                      std::shared_ptr<const RisolutoreDiNomi> risolutore) {
  return [orologio = std::move(orologio), risolutore = std::move(risolutore)](
             const Fiducia& fiducia, std::string indirizzo, Durata entro) {
    // The captured pointers are copied, not moved, so the connector can be called repeatedly.
    // connetti takes its arguments by value, so its coroutine does not depend on the caller's
    // fiducia reference.
    return connetti(orologio, risolutore, fiducia, std::move(indirizzo), entro);
  };
}

}  // namespace qv::trasporto
