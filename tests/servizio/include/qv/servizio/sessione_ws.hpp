#pragma once
// One websocket of the service, apart from the socket that carries it: the challenge, the
// signed authentication, the backlog and live deliveries, acks and sends.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/protocol/comune/address.hpp"
#include "qv/servizio/stato.hpp"

namespace qv::servizio {

class SessioneWs {
 public:
  // `invia` takes one text frame; it may be called from any thread and must not block.
  // `chiudi` closes the socket with a reason, once what was sent before has gone, from any thread.
  SessioneWs(Stato& stato, std::function<void(std::string)> invia, std::function<void(std::string)> chiudi = {});
  ~SessioneWs();
  SessioneWs(const SessioneWs&) = delete;
  SessioneWs& operator=(const SessioneWs&) = delete;

  // The first frame: a challenge, or the refusal "non_attivo" when a test asks for it.
  std::string apri();
  // After the refusal of apri(), the service closes the socket.
  bool rifiutata() const { return nonce_.empty(); }
  // False when the service closes the socket after its answer.
  bool ricevi(std::string_view testo);
  // The reason the service gives when it closes the socket; empty for none.
  const std::string& motivo_di_chiusura() const { return motivo_; }
  // Set when the service ends the socket with no close message.
  std::optional<RotturaWs> rottura() const { return rottura_; }
  void invia(const std::string& frame) { invia_(frame); }
  // Another socket of the same device has signed in: as the service does, this one is closed
  // and answers nothing more.
  void sostituisci();

 private:
  bool autentica(std::string_view testo);

  Stato& stato_;
  std::function<void(std::string)> invia_;
  std::function<void(std::string)> chiudi_;
  std::atomic<bool> sostituita_{false};
  std::string nonce_;
  std::string motivo_;
  std::optional<RotturaWs> rottura_;
  // Set once the device has signed in.
  std::optional<std::pair<protocol::IdentityAddress, Uuid>> dispositivo_;
};

}  // namespace qv::servizio
