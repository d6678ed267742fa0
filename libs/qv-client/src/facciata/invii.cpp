/*
 * Sends texts, voice notes, stickers, call endings and typing signals to one peer, and sets the
 * chat's disappearing timer. The message sends go through guarded_entry: suspension guard, peer
 * name normalised, then the coroutine run on the runtime with the caller blocked until its string
 * or error is back. Typing takes a path of its own, because a preference can end it early.
 */
#include "qv/client/facciata/invii.hpp"

#include <utility>

#include <algorithm>

#include "comune.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/facciata/messaggi.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<std::string, ClientError> send_text_blocking(Client& client, std::string_view peer, std::string text,
                                                           std::optional<std::string> reply_to) {
  // The arguments are moved only inside the body, so a refusal by the guard or the name check
  // comes before any of them is touched.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        return send_text(shared_engine_of(client), std::move(username), std::move(text), {}, std::move(reply_to));
      });
}

std::expected<std::string, ClientError> queue_text_blocking(Client& client, std::string_view peer, std::string text,
                                                            std::optional<std::string> reply_to) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        return queue_text(shared_engine_of(client), std::move(username), std::move(text), std::move(reply_to));
      });
}

std::expected<std::string, ClientError> send_call_end(Client& client, std::string_view peer,
                                                      protocol::FineChiamata fine) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) { return ::qv::client::send_call_end(shared_engine_of(client), std::move(username), std::move(fine)); });
}

// Brings voice note values within the protocol limits instead of refusing them. Duration 0 becomes
// 1, and anything over kMaxVoiceMs becomes kMaxVoiceMs. A waveform that is too long keeps its
// first kMaxWaveformSamples samples, and the bytes are copied, so the result does not depend on
// the caller's view.
protocol::VoceGrezza bounded_voice(std::uint32_t duration_ms, ByteView waveform) {
  const auto kept = waveform.first(std::min(waveform.size(), protocol::kMaxWaveformSamples));
  return {std::clamp<std::uint32_t>(duration_ms, 1, protocol::kMaxVoiceMs), Bytes(kept.begin(), kept.end())};
}

std::expected<std::string, ClientError> send_voice_blocking(Client& client, std::string_view peer, std::string mime,
                                                            SecretBytes audio, std::uint32_t duration_ms, ByteView waveform,
                                                            std::optional<std::string> reply_to) {
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer); },
      [&](std::string username) {
        NotaVocale nota{std::move(audio), std::move(mime), bounded_voice(duration_ms, waveform), std::move(reply_to)};
        return send_voice_note(shared_engine_of(client), std::move(username), std::move(nota));
      });
}

std::expected<std::string, ClientError> send_sticker_blocking(Client& client, std::string_view peer,
                                                              std::filesystem::path file, std::optional<std::string> emoji) {
  // The emoji's text is checked along with the peer name; a sticker without one passes an empty
  // string to the check.
  return guarded_entry(
      client, [&] { return facciata::nome_normalizzato(peer, {emoji.value_or("")}); },
      [&](std::string username) {
        return ::qv::client::send_sticker(shared_engine_of(client), std::move(username), std::move(file),
                                          std::move(emoji), false);
      });
}

std::expected<void, ClientError> send_typing_blocking(Client& client, std::string_view peer, bool active) {
  if (auto guard = suspension_guard(engine_of(client)); !guard) return std::unexpected(guard.error());
  // With the indicator switched off this is a success that sends nothing, and the peer name is not
  // even checked.
  if (!typing_indicator_enabled(client)) return {};
  auto username = facciata::nome_normalizzato(peer);
  if (!username) return std::unexpected(username.error());
  // The result comes straight from start_typing, with no block_on around it.
  return start_typing(shared_engine_of(client), std::move(*username), active);
}

std::expected<void, ClientError> set_disappearing(Client& client, std::string_view peer, std::uint32_t seconds) {
  auto username = facciata::nome_normalizzato(peer);
  if (!username) return std::unexpected(username.error());
  return esecuzione::block_on(client.runtime(), set_disappearing_timer(engine_of(client), std::move(*username), seconds));
}

}  // namespace qv::client
