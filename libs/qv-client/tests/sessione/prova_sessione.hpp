/*
 * Records what a session writes and hands on, and fills the outbox it sends from. Both doubles
 * guard their records with a mutex, so a test thread can read them through frame() and prese()
 * while coroutines run elsewhere. The builders stack: invio makes a Send frame, accoda_frame wraps
 * it as a socket entry and accoda serializes that into the outbox. client_ids turns recorded
 * frames back into ids to compare.
 */
#pragma once
// What the session tests share: a socket that records what is written, the hand-offs to the
// other parts of the engine as a test sets them, and outbox entries.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "prova_client.hpp"
#include "sessione/passi.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client::test {

class PresaFinta final : public trasporto::Presa {
 public:
  // Completes at once with a default message instead of waiting for input.
  boost::asio::awaitable<trasporto::MessaggioDellaPresa> leggi() override { co_return trasporto::MessaggioDellaPresa{}; }
  boost::asio::awaitable<std::expected<void, std::string>> scrivi(std::string testo) override {
    // What another thread does while a frame is on its way, made to happen then.
    if (mentre_scrive) mentre_scrive();
    // Locked only after mentre_scrive has run, so that hook may itself call frame(); with this
    // non-recursive mutex already held it would deadlock.
    std::lock_guard lock(mutex);
    // The limit is compared with the frames already recorded: 0 refuses the first write, 1 lets
    // one through and refuses the second. A refused frame is not recorded.
    if (rifiuta_dopo && scritti.size() >= *rifiuta_dopo) co_return std::unexpected("presa chiusa");
    scritti.push_back(std::move(testo));
    co_return std::expected<void, std::string>{};
  }
  boost::asio::awaitable<void> chiudi() override { co_return; }

  std::vector<protocol::ClientFrame> frame() {
    std::lock_guard lock(mutex);
    std::vector<protocol::ClientFrame> out;
    // The parse result is dereferenced unchecked, so frame() is only for runs in which every text
    // written is a valid client frame.
    for (const auto& t : scritti) out.push_back(*protocol::parse_client_frame(t));
    return out;
  }

  std::mutex mutex;
  std::vector<std::string> scritti;
  std::optional<std::size_t> rifiuta_dopo;
  std::function<void()> mentre_scrive;
};

// Every hand-off as a recording stand-in.
class PassiFinti : public PassiDellaSessione {
 public:
  boost::asio::awaitable<EsitoDellaConsegna> receive_delivery(Engine& engine, const protocol::ServerFrame::Deliver& f) override {
    // Runs before the delivery is recorded and outside the lock, so it may call prese(). The
    // sealed variant does not run it.
    if (scrive) scrive(engine);
    std::lock_guard lock(mutex);
    consegne.push_back(f.message_id);
    co_return esito;
  }
  boost::asio::awaitable<EsitoDellaConsegna> receive_sealed_delivery(Engine&,
                                                                     const protocol::ServerFrame::SealedDeliver& f) override {
    std::lock_guard lock(mutex);
    consegne.push_back(f.message_id);
    co_return esito;
  }
  void after_backlog(Engine&) override { ++backlog; }
  void after_delivery(Engine&) override { ++dopo_le_consegne; }

  std::vector<std::string> prese() {
    std::lock_guard lock(mutex);
    return consegne;
  }

  std::mutex mutex;
  EsitoDellaConsegna esito{EsitoDellaConsegna::Tipo::Aperta};
  // What a delivery writes, as the receiving side would.
  std::function<void(Engine&)> scrive;
  std::vector<std::string> consegne;
  // Atomic because the two after_ hooks count without taking the mutex.
  std::atomic<int> backlog{0};
  std::atomic<int> dopo_le_consegne{0};
};

inline protocol::ClientFrame invio(std::string client_id, std::optional<std::string> idempotenza = std::nullopt) {
  protocol::ClientFrame::Send s;
  s.client_id = std::move(client_id);
  s.to = protocol::IdentityAddress{protocol::RealmId::public_realm(), *Uuid::parse("0b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f")};
  s.to_device = *Uuid::parse("1b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f");
  s.envelope.version = 1;
  s.envelope.payload.ciphertext = {1, 2, 3};
  s.idempotenza = std::move(idempotenza);
  return {std::move(s)};
}

// Returns the id the outbox gave the row, by which tests later look up its attempts or delete it.
inline std::int64_t accoda(store::Store& store, const protocol::Uscita& entry) {
  const auto testo = protocol::serialize_uscita(entry);
  return *store::outbox_insert(store, as_bytes(testo), 1);
}

inline std::int64_t accoda_frame(store::Store& store, protocol::ClientFrame frame, std::optional<std::string> uid = {}) {
  return accoda(store, protocol::Uscita{protocol::Uscita::Socket{std::move(frame), std::move(uid), std::nullopt}});
}

// Frames of other kinds are skipped, so the result can be shorter than the input; the order is
// kept.
inline std::vector<std::string> client_ids(const std::vector<protocol::ClientFrame>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) {
    if (const auto* s = std::get_if<protocol::ClientFrame::Send>(&f.value)) out.push_back(s->client_id);
  }
  return out;
}

}  // namespace qv::client::test
