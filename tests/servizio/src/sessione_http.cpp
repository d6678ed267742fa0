#include <chrono>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "prova.hpp"
#include "sessione_http.hpp"

namespace qv::servizio {
namespace {

constexpr auto kAttesaMassima = std::chrono::seconds(60);
constexpr std::size_t kCorpoMassimo = 64u << 20;

// Closes the connection once kAttesaMassima passed since its last mark with no mark after: one
// timer for the connection's life, set again only when it rings. A timeout on the stream itself
// set a timer around each read and write, and cancelling it at each one's end woke the other I/O
// thread to run the cancelled wait. The timer and the connection share its strand.
class Veglia {
 public:
  explicit Veglia(beast::tcp_stream& flusso) : v_(std::make_shared<Sorvegliata>(flusso)) { arma(v_, kAttesaMassima); }
  ~Veglia() { lascia(); }
  Veglia(const Veglia&) = delete;
  Veglia& operator=(const Veglia&) = delete;

  // The connection's wait starts again from now.
  void segna() { v_->segnata = std::chrono::steady_clock::now(); }
  // The connection is no longer closed for waiting: held, taken over, or ended.
  void lascia() {
    if (!v_->flusso) return;
    v_->flusso = nullptr;
    v_->timer.cancel();
  }

 private:
  struct Sorvegliata {
    explicit Sorvegliata(beast::tcp_stream& f) : timer(f.get_executor()), flusso(&f) {}
    asio::steady_timer timer;
    beast::tcp_stream* flusso;
    std::chrono::steady_clock::time_point segnata = std::chrono::steady_clock::now();
  };

  static void arma(const std::shared_ptr<Sorvegliata>& v, std::chrono::steady_clock::duration fra) {
    v->timer.expires_after(fra);
    v->timer.async_wait([v](boost::system::error_code e) {
      if (e || !v->flusso) return;
      const auto resta = v->segnata + kAttesaMassima - std::chrono::steady_clock::now();
      if (resta > std::chrono::steady_clock::duration::zero()) return arma(v, resta);
      v->flusso->close();
    });
  }

  std::shared_ptr<Sorvegliata> v_;
};

Richiesta come_richiesta(const RichiestaHttp& http) {
  Richiesta out;
  out.metodo = std::string(http.method_string());
  std::tie(out.percorso, out.query) = dividi_destinazione(http.target());
  for (const auto& campo : http) out.intestazioni.emplace_back(campo.name_string(), campo.value());
  out.corpo = http.body();
  return out;
}

// Held: nothing is answered, and the connection is read only to see its client let go.
asio::awaitable<void> trattieni_fino_al_rilascio(Flusso& flusso, Veglia& veglia, Stato& stato) {
  veglia.lascia();
  char scarto = 0;
  while (true) {
    auto [e, n] = co_await flusso.async_read_some(asio::buffer(&scarto, 1), asio::as_tuple(asio::use_awaitable));
    if (e) break;
  }
  stato.controlli().lasciata();
}

asio::awaitable<void> servi(Flusso flusso, Stato& stato, Vista vista) {
  auto tuple = asio::as_tuple(asio::use_awaitable);
  Veglia veglia(beast::get_lowest_layer(flusso));
  if (auto [e] = co_await flusso.async_handshake(asio::ssl::stream_base::server, tuple); e) co_return;
  beast::flat_buffer memoria;
  while (true) {
    http::request_parser<http::string_body> lettore;
    lettore.body_limit(kCorpoMassimo);
    veglia.segna();
    if (!co_await leggi_richiesta(flusso, memoria, lettore)) co_return;
    RichiestaHttp richiesta = lettore.release();
    const bool di_prova = richiesta.target().starts_with("/prova/");
    if (!di_prova) {
      if (stato.controlli().prendi_chiusura()) {
        beast::get_lowest_layer(flusso).socket().close();
        co_return;
      }
      if (const auto attesa = stato.controlli().prendi_ritardo()) {
        asio::steady_timer timer(co_await asio::this_coro::executor, *attesa);
        co_await timer.async_wait(tuple);
      }
    }
    if (beast::websocket::is_upgrade(richiesta) && richiesta.target() == "/v1/ws") {
      veglia.lascia();
      servi_websocket(std::move(flusso), std::move(richiesta), stato);
      co_return;
    }
    const Richiesta r = come_richiesta(richiesta);
    if (!di_prova && stato.controlli().prendi_trattenuta(r.percorso)) {
      co_await trattieni_fino_al_rilascio(flusso, veglia, stato);
      co_return;
    }
    Risposta risposta = di_prova ? gestisci_prova(stato, r) : stato.gestisci(r, vista);
    if (!di_prova && stato.controlli().prendi_risposta_trattenuta(r.percorso)) {
      co_await trattieni_fino_al_rilascio(flusso, veglia, stato);
      co_return;
    }
    if (!di_prova && stato.controlli().prendi_risposta_persa(r.percorso)) {
      beast::get_lowest_layer(flusso).socket().close();
      co_return;
    }
    if (!co_await rispondi(flusso, std::move(risposta), richiesta)) co_return;
    if (!richiesta.keep_alive()) break;
  }
  co_await flusso.async_shutdown(tuple);
}

}  // namespace

void servi_connessione(asio::ip::tcp::socket socket, asio::ssl::context& tls, Stato& stato, Vista vista) {
  const auto esecutore = socket.get_executor();
  asio::co_spawn(esecutore, servi(Flusso(beast::tcp_stream(std::move(socket)), tls), stato, vista), asio::detached);
}

}  // namespace qv::servizio
