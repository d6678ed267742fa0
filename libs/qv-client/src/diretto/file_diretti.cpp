/*
 * Hands an incoming file signal to the routine for its step: answers and offers go on whole with
 * the sender's device, while an upload request passes on just the sender and the attachment. Any
 * other step has no effect.
 */
#include "qv/client/diretto/file_diretti.hpp"

#include <string>

#include "diretto/chi_ha.hpp"
#include "qv/client/diretto/su_richiesta.hpp"

namespace qv::client {

void on_file_diretto_signal(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                            const protocol::FileDiretto& signal) {
  if (signal.passo == protocol::FileDiretto::Passo::Risposta) {
    deliver_direct_file_answer(engine, sender, sender_device, signal);
  } else if (signal.passo == protocol::FileDiretto::Passo::Offerta) {
    answer_direct_file_offer(engine, sender, sender_device, signal);
  } else if (signal.passo == protocol::FileDiretto::Passo::Carica) {
    answer_upload_request(engine, sender, signal.allegato);
  }
}

}  // namespace qv::client
