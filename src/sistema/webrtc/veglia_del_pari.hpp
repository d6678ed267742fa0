#pragma once
// What the connection reports of itself, as a browser's connection state does: connected only
// once ICE is and the peer has proved, in DTLS, the certificate its description names; failed
// too when that handshake has not ended within a few seconds of ICE connecting, for a peer that
// answers ICE but never shows its certificate carries nothing.
//
// And what the peer's silence says of a connected call. The ICE agent notices a peer that stopped
// answering only when its keep-alives run out, which takes most of a minute; a live peer sends
// media many times a second, muted or not. So a connection that heard nothing for a few seconds
// is reported disconnected at once, and connected again when its peer is heard.
//
// The watch is told the agent's states, the peer's proof or refusal, each packet that arrives and
// the passing time, and reports the states in the order it decides them. Times are milliseconds
// of a steady clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::webrtc {

class VegliaDelPari {
 public:
  static constexpr std::int64_t kSilenzioMs = 5'000;
  static constexpr std::int64_t kStrettaDiManoMs = 10'000;

  // Called under the watch's lock: it must not call the watch back.
  explicit VegliaDelPari(std::function<void(StatoIce)> riporta) : riporta_(std::move(riporta)) {}

  // The agent's own state. Connected is reported once the peer is proved; every other state as
  // it is. The watch starts or stops with the connection reported.
  void dall_agente(StatoIce stato, std::int64_t ora_ms);
  // The peer showed the certificate its description names.
  void provato(std::int64_t ora_ms);
  // The peer showed another: it is never reported connected again (whoever holds the connection
  // is told so apart).
  void rifiutato();
  // A packet from the peer; called for each one, from the streaming thread.
  void sentito(std::int64_t ora_ms) { ultimo_ms_.store(ora_ms, std::memory_order_relaxed); }
  // At each beat of the watch.
  void battito(std::int64_t ora_ms);

 private:
  enum class Pari : std::uint8_t { DaProvare, Provato, Perso };

  bool connessa_locked() const { return agente_connessa_ && pari_ == Pari::Provato; }
  void connected_locked(std::int64_t ora_ms);

  std::function<void(StatoIce)> riporta_;
  std::atomic<std::int64_t> ultimo_ms_{0};
  std::mutex m_;
  bool agente_connessa_ = false;            // under m_: the agent's last word
  Pari pari_ = Pari::DaProvare;             // under m_
  std::optional<std::int64_t> in_prova_da_; // under m_: since when ICE waits for the peer's proof
  bool muta_ = false;                       // under m_: reported disconnected for the silence
};

}  // namespace qv::desktop::webrtc
