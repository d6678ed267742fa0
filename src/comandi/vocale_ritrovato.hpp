#pragma once
// A recorded note sent from the recorder, and after a failed send whether the note went on its
// way all the same. The chat's newest 50 messages are read for an outgoing one that carries these
// very audio bytes; a row the service refused ("non_inviato") does not count, so its recording
// goes back for another try.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandi/corpo.hpp"
#include "media/registratore.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {
class Client;
}

namespace qv::desktop {

inline constexpr std::uint64_t kMessaggiDelRitrovamento = 50;

// What the search reads of one row.
struct RigaConAudio {
  bool uscente = false;
  const std::optional<protocol::AttachmentRef>* allegato = nullptr;
  std::string_view stato;
  std::int64_t at_ms = 0;
  std::string_view uid;
};

// Rows oldest first: the newest with the audio decides. With `dal_ms` a row written before it
// is an earlier send, not this one.
std::optional<std::string> sent_note_uid(const std::vector<RigaConAudio>& righe, ByteView audio,
                                         std::optional<std::int64_t> dal_ms);

// `peer` is the chat's address text. None when no such row is found or the page cannot be read.
std::optional<std::string> voice_sent_after_all(qv::client::Client& client, std::string_view peer, ByteView audio);
// The same in a group, for a note taken at `dal_ms` on the engine's clock.
bool voice_sent_to_group_after_all(qv::client::Client& client, std::string_view group_id, ByteView audio,
                                   std::int64_t dal_ms);
// The engine's clock, on which the rows are written.
std::int64_t client_now_ms(qv::client::Client& client);

// The note leaves the recorder for `send` and goes back only when the send failed and `found`
// finds no trace of it; its audio is wiped when it goes.
template <class Send, class Found>
auto send_recorded_note(Registratore& registratore, std::uint64_t id, Send&& send, Found&& found)
    -> Esito<typename std::invoke_result_t<Send, const VocalePronto&>::value_type> {
  auto nota = registratore.take_vocale(id, registratore.orologio->adesso());
  if (!nota) return std::unexpected(vocale_error_to_guaio(nota.error()));
  auto inviato = send(*nota);
  if (inviato) return std::move(*inviato);
  if (auto dopo = found(*nota)) return std::move(*dopo);
  registratore.put_back_vocale(std::move(*nota));
  return std::unexpected(guaio_from_client_error(inviato.error()));
}

}  // namespace qv::desktop
