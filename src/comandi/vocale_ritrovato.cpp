#include "comandi/vocale_ritrovato.hpp"

#include <ranges>

#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::desktop {

std::optional<std::string> voice_sent_after_all(qv::client::Client& motore, std::string_view peer, ByteView audio) {
  const auto impronta = crypto::sha256(audio);
  auto pagina = client::messages_before(motore, peer, std::nullopt, kMessaggiDelRitrovamento);
  if (!pagina) return std::nullopt;
  // Oldest first: the newest match decides.
  for (const auto& m : *pagina | std::views::reverse) {
    const auto& allegato = m.message.attachment;
    if (m.outgoing && allegato && allegato->plaintext_digest == impronta) {
      if (m.state == store::kNonInviato) return std::nullopt;
      return m.message.uid;
    }
  }
  return std::nullopt;
}

}  // namespace qv::desktop
