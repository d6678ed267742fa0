#include "sistema/webrtc/veglia_del_pari.hpp"

#include <algorithm>

namespace qv::desktop::webrtc {

void VegliaDelPari::dall_agente(StatoIce stato, std::int64_t ora_ms) {
  std::lock_guard l(m_);
  connessa_ = stato == StatoIce::Connessa;
  muta_ = false;
  // The silence counts from the connection, never from before it.
  if (connessa_) ultimo_ms_.store(std::max(ultimo_ms_.load(std::memory_order_relaxed), ora_ms), std::memory_order_relaxed);
  riporta_(stato);
}

void VegliaDelPari::battito(std::int64_t ora_ms) {
  std::lock_guard l(m_);
  if (!connessa_) return;
  const bool zitto = ora_ms - ultimo_ms_.load(std::memory_order_relaxed) >= kSilenzioMs;
  if (zitto == muta_) return;
  muta_ = zitto;
  riporta_(zitto ? StatoIce::Disconnessa : StatoIce::Connessa);
}

}  // namespace qv::desktop::webrtc
