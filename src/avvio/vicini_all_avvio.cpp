/*
 * Wraps the engine opener so that a successful open also replaces the neighbour carrier, which
 * shares one mutex with the window's last known state.
 */
#include "avvio/vicini_all_avvio.hpp"

#include <cstdio>

namespace qv::desktop {

void ViciniDelProgramma::finestra_in_vista(bool in_vista) {
  std::lock_guard l(m_);
  in_vista_ = in_vista;
  if (aperti_) aperti_->in_primo_piano(in_vista);
}

ApriClient with_neighbours(ApriClient apri, std::shared_ptr<ViciniDelProgramma> vicini) {
  return [apri = std::move(apri), vicini](ConfigurazioneClient c) -> std::expected<std::shared_ptr<Client>, Guaio> {
    c.consegna_diretta = true;
    auto client = apri(std::move(c));
    if (!client || (*client)->client() == nullptr) return client;
    std::lock_guard l(vicini->m_);
    // The old carrier goes before the new one opens; if that fails none is left, yet the client is
    // still returned.
    vicini->aperti_.reset();
    auto aperti = vicini->apri_(*(*client)->client(), vicini->in_vista_);
    if (!aperti) {
      std::fprintf(stderr, "morvane: %s\n", aperti.error().c_str());
      return client;
    }
    std::fprintf(stderr, "morvane: %s\n", (*aperti)->quale().c_str());
    vicini->aperti_ = std::move(*aperti);
    return client;
  };
}

}  // namespace qv::desktop
