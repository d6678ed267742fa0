#pragma once
// The session with the service as the facade, the desktop program and the drivers meet it: the
// loop a client's sessions run in, the steps it is built with, the end of the running session,
// the outbox's flush and where the service names are kept for the next start. The other
// headers of the area sit beside its sources.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/store/base/error.hpp"
#include "qv/trasporto/nativo/presa.hpp"

namespace qv::client {

struct Engine;
struct VoceInUscita;
class PassiDellaSessione;
class AttesaDelServizio;

class SessionLoop {
 public:
  virtual ~SessionLoop() = default;
  // Runs the session of that generation until it ends; at its end the running flag is
  // cleared and the interface told why.
  [[nodiscard]] virtual boost::asio::awaitable<void> run(std::shared_ptr<Engine> engine, std::uint64_t generation) = 0;
};

// What the area keeps of one engine in memory: the loop, the sends waiting for the service's
// answer, the end of the backlog and the deliveries that failed to open. Only the area's own
// sources reach it, through `stato_di`, which their private header defines.
class Sessione {
 public:
  Sessione();
  ~Sessione();
  Sessione(const Sessione&) = delete;
  Sessione& operator=(const Sessione&) = delete;

  // When the client opens: the loop every session of this engine runs in.
  void open(std::shared_ptr<SessionLoop> ciclo);
  [[nodiscard]] boost::asio::awaitable<void> run(std::shared_ptr<Engine> engine, std::uint64_t generation);

 private:
  struct Stato;
  friend Stato& stato_di(Sessione& sessione);
  std::unique_ptr<Stato> stato_;
};

// The loop: connects and authenticates, does the work due at every new session, then keeps the
// socket alive, flushes the outbox when nudged and hands the service's frames to their handler.
// It never reconnects by itself.
std::shared_ptr<SessionLoop> session_with_service(std::shared_ptr<PassiDellaSessione> passi,
                                                  trasporto::ConnettoreDiPrese connettore);

// The session's way up the order: deliveries to the receiving side, and the work that follows
// the backlog and each delivery.
std::shared_ptr<PassiDellaSessione> session_steps();

// The session's frames awaiting the service's answer, for direct delivery.
std::shared_ptr<AttesaDelServizio> rows_awaiting_service_path();

// Raises the generation, so that the running session ends, and wakes it.
void end_running_session(Engine& engine);

// Once the store has met damage in its file (store::Connection::damage): the interface is told
// with the damaged-store error and the running session ends; no session starts again in this run,
// and none acknowledges anything more, so that what arrives stays at the service for a sound store.
void stop_for_damaged_store(Engine& engine, const store::StoreError& danno);

// Asks the running session whether the service still answers: a frame must come within 6 s,
// or the session ends. No session, or a probe already waiting, asks nothing.
void request_call_probe(Engine& engine);

// The outbox's flush on the session's socket.

struct [[nodiscard]] EsitoDelFlush {
  std::uint64_t sent = 0;
  // The highest outbox id the run has passed.
  std::int64_t mark = 0;
  bool socket_refused = false;
};

// The whole outbox in id order, once a session is established; it empties the in-flight
// register first. What is queued later reaches the session with its id.
[[nodiscard]] boost::asio::awaitable<EsitoDelFlush> flush_outbox(Engine& engine, trasporto::Presa& presa);
// The attempts of frames written without taking the store, counted when it is free: a count a
// crash loses costs one attempt more, as any count lost to a crash does.
class TentativiInSospeso {
 public:
  void aggiungi(std::int64_t id) { ids_.push_back(id); }
  // All of them, now if the store is free, or else, with `attendi`, once it is.
  void conta(Engine& engine, bool attendi);

 private:
  std::vector<std::int64_t> ids_;
};

// A `send` entry handed to the running session with its id, written on the socket and recorded
// in flight under that id; passed over when the session's first run had it already (at or below
// `mark`, unless a direct channel handed it back), a direct channel holds it or it left the
// outbox meanwhile. An entry its seal has just queued is taken as it was handed, without the
// store, and its attempt left in `sospesi`. False when the socket refused it.
[[nodiscard]] boost::asio::awaitable<bool> send_queued_entry(Engine& engine, trasporto::Presa& presa, VoceInUscita& voce,
                                                             std::int64_t mark, TentativiInSospeso& sospesi);

// Where the service names are kept for the next start.
inline constexpr std::string_view kMetaUltimoNomeValido = "riserva_ultimo_nome_valido";
inline constexpr std::string_view kMetaElencoDiRiserva = "riserva_elenco_dei_nomi";

}  // namespace qv::client
