/*
 * Looks for a recorded note among a chat's newest rows by comparing the SHA-256 of its audio with
 * the digest kept in each attachment. The peer and group searches reduce their pages to the same
 * row form and share one rule.
 */
#include "comandi/vocale_ritrovato.hpp"

#include <ranges>

#include "qv/client/client.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/store/messaggi/senza_frame.hpp"

namespace qv::desktop {

std::optional<std::string> sent_note_uid(const std::vector<RigaConAudio>& righe, ByteView audio,
                                         std::optional<std::int64_t> dal_ms) {
  const auto impronta = crypto::sha256(audio);
  for (const auto& r : righe | std::views::reverse) {
    // The pointer may be null and the optional behind it empty, so both are tested before the
    // digest is read.
    if (!r.uscente || !r.allegato || !*r.allegato || (*r.allegato)->plaintext_digest != impronta) continue;
    // The newest match settles it: if an older row was sent and a newer one refused, the answer is
    // none. A row written exactly at `dal_ms` still counts.
    if (r.stato == store::kNonInviato || (dal_ms && r.at_ms < *dal_ms)) return std::nullopt;
    return std::string(r.uid);
  }
  return std::nullopt;
}

std::optional<std::string> voice_sent_after_all(qv::client::Client& client, std::string_view peer, ByteView audio) {
  auto pagina = client::messages_before(client, peer, std::nullopt, kMessaggiDelRitrovamento);
  if (!pagina) return std::nullopt;
  std::vector<RigaConAudio> righe;
  // The rows point into `pagina`, which must outlive the search; the uid comes back as its own
  // string.
  for (const auto& m : *pagina) righe.push_back({m.outgoing, &m.message.attachment, m.state, m.at_ms, m.message.uid});
  return sent_note_uid(righe, audio, std::nullopt);
}

bool voice_sent_to_group_after_all(qv::client::Client& client, std::string_view group_id, ByteView audio,
                                   std::int64_t dal_ms) {
  auto pagina = client::group_messages_page(client, group_id, std::nullopt, kMessaggiDelRitrovamento);
  if (!pagina) return false;
  std::vector<RigaConAudio> righe;
  for (const auto& m : *pagina) {
    righe.push_back({m.row.outgoing, &m.record.attachment, m.row.state, m.row.at_ms, m.record.uid});
  }
  return sent_note_uid(righe, audio, dal_ms).has_value();
}

std::int64_t client_now_ms(qv::client::Client& client) {
  return static_cast<std::int64_t>(qv::client::now_ms(client));
}

}  // namespace qv::desktop
