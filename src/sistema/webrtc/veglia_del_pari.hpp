#pragma once
// What the peer's silence says of a connected call. The ICE agent notices a peer that stopped
// answering only when its keep-alives run out, which takes most of a minute; a live peer sends
// media many times a second, muted or not. So a connection that heard nothing for a few seconds
// is reported disconnected at once, and connected again when its peer is heard.
//
// The watch is told the agent's states, each packet that arrives and the passing time, and
// reports the states in the order it decides them. Times are milliseconds of a steady clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::webrtc {

class VegliaDelPari {
 public:
  static constexpr std::int64_t kSilenzioMs = 5'000;

  // Called under the watch's lock: it must not call the watch back.
  explicit VegliaDelPari(std::function<void(StatoIce)> riporta) : riporta_(std::move(riporta)) {}

  // The agent's own state: reported as it is, and the watch starts or stops with it.
  void dall_agente(StatoIce stato, std::int64_t ora_ms);
  // A packet from the peer; called for each one, from the streaming thread.
  void sentito(std::int64_t ora_ms) { ultimo_ms_.store(ora_ms, std::memory_order_relaxed); }
  // At each beat of the watch.
  void battito(std::int64_t ora_ms);

 private:
  std::function<void(StatoIce)> riporta_;
  std::atomic<std::int64_t> ultimo_ms_{0};
  std::mutex m_;
  bool connessa_ = false;  // under m_: the agent's last word
  bool muta_ = false;      // under m_: reported disconnected for the silence
};

}  // namespace qv::desktop::webrtc
