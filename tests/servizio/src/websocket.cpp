/*
 * Runs a websocket connection from handshake to end of reading, with a session that produces and
 * consumes its frames. accoda, chiudi and rompi post their changes to the stream's executor and
 * then wake the writer, which sends the queued frames before it closes or breaks the connection.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "presa_ws.hpp"

namespace qv::servizio {

asio::awaitable<void> PresaWs::servi(RichiestaHttp richiesta) {
  auto self = shared_from_this();
  if (!co_await accetta(std::move(richiesta))) co_return;
  // The session is a member of this object, so callbacks holding a shared_ptr would form a cycle
  // and keep both alive.
  std::weak_ptr<PresaWs> debole = self;
  sessione_.emplace(
      stato_,
      [debole](std::string frame) {
        if (auto presa = debole.lock()) presa->accoda(std::move(frame));
      },
      [debole](std::string motivo) {
        if (auto presa = debole.lock()) presa->chiudi(std::move(motivo));
      });
  // Queued before the refusal check, so the opening frame still goes out ahead of the close.
  accoda(sessione_->apri());
  if (sessione_->rifiutata()) {
    chiudi();
    co_return;
  }
  co_await leggi();
  sessione_.reset();
}

void PresaWs::accoda(std::string frame) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->uscite_.push_back(std::move(frame));
    self->avvia_scrittura();
  });
}

void PresaWs::chiudi(std::string motivo) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), motivo = std::move(motivo)]() mutable {
    self->motivo_ = std::move(motivo);
    self->chiudi_dopo_le_uscite_ = true;
    self->avvia_scrittura();
  });
}

void PresaWs::rompi(RotturaWs modo) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), modo] {
    self->rottura_ = modo;
    self->avvia_scrittura();
  });
}

void servi_websocket(Flusso flusso, RichiestaHttp richiesta, Stato& stato) {
  // shared_from_this, used by servi and the posting methods, needs a shared_ptr owner.
  auto presa = std::make_shared<PresaWs>(std::move(flusso), stato);
  const auto esecutore = presa->esecutore();
  asio::co_spawn(esecutore, presa->servi(std::move(richiesta)), asio::detached);
}

}  // namespace qv::servizio
