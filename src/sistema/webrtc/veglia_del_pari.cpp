#include "sistema/webrtc/veglia_del_pari.hpp"

#include <algorithm>

namespace qv::desktop::webrtc {

void VegliaDelPari::connected_locked(std::int64_t ora_ms) {
  // The silence counts from the connection, never from before it.
  ultimo_ms_.store(std::max(ultimo_ms_.load(std::memory_order_relaxed), ora_ms), std::memory_order_relaxed);
  riporta_(StatoIce::Connessa);
}

void VegliaDelPari::dall_agente(StatoIce stato, std::int64_t ora_ms) {
  std::lock_guard l(m_);
  agente_connessa_ = stato == StatoIce::Connessa;
  muta_ = false;
  if (!agente_connessa_) return riporta_(stato);
  if (pari_ == Pari::Provato) return connected_locked(ora_ms);
  if (pari_ == Pari::DaProvare && !in_prova_da_) in_prova_da_ = ora_ms;
}

void VegliaDelPari::provato(std::int64_t ora_ms) {
  std::lock_guard l(m_);
  if (pari_ != Pari::DaProvare) return;
  pari_ = Pari::Provato;
  if (agente_connessa_) connected_locked(ora_ms);
}

void VegliaDelPari::rifiutato() {
  std::lock_guard l(m_);
  pari_ = Pari::Perso;
}

void VegliaDelPari::battito(std::int64_t ora_ms) {
  std::lock_guard l(m_);
  if (pari_ == Pari::DaProvare && in_prova_da_ && ora_ms - *in_prova_da_ >= kStrettaDiManoMs) {
    pari_ = Pari::Perso;
    return riporta_(StatoIce::Fallita);
  }
  if (!connessa_locked()) return;
  const bool zitto = ora_ms - ultimo_ms_.load(std::memory_order_relaxed) >= kSilenzioMs;
  if (zitto == muta_) return;
  muta_ = zitto;
  riporta_(zitto ? StatoIce::Disconnessa : StatoIce::Connessa);
}

}  // namespace qv::desktop::webrtc
