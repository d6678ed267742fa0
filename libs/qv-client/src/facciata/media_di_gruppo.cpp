/*
 * Sends an uploaded file, a voice note or a sticker to a group, and reads the roster of a group
 * call. Each send goes through guarded_entry in two stages: the first checks the group id and the
 * texts, the second receives the resulting id and starts the send. The arguments are captured by
 * reference and moved in the second stage, so the check must come first.
 */
#include "qv/client/facciata/media_di_gruppo.hpp"

#include <utility>

#include "comune.hpp"
#include "errore/esiti.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/gruppi.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

std::expected<void, ClientError> invia_caricato_al_gruppo(Client& client, std::string_view group_id,
                                                          std::string didascalia, std::uint64_t pronto) {
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {didascalia}); },
      [&](std::string id) {
        return gruppi::send_uploaded_to_group_step(shared_engine_of(client), std::move(id), std::move(didascalia), pronto);
      });
}

std::expected<void, ClientError> send_group_voice_blocking(Client& client, std::string_view group_id, std::string mime,
                                                           SecretBytes audio, std::uint32_t duration_ms, ByteView waveform) {
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {mime}); },
      [&](std::string id) {
        // Duration and waveform pass through bounded_voice before they enter the note, so the
        // caller's raw values are not sent as they came.
        NotaVocale nota{std::move(audio), std::move(mime), bounded_voice(duration_ms, waveform), std::nullopt};
        return gruppi::send_group_voice_note(shared_engine_of(client), std::move(id), std::move(nota));
      });
}

std::expected<void, ClientError> send_group_sticker_blocking(Client& client, std::string_view group_id,
                                                             std::filesystem::path file, std::optional<std::string> emoji) {
  // A missing emoji is checked as an empty text, but the optional itself is passed on, so the send
  // can still tell "none" from "empty".
  return guarded_entry(
      client, [&] { return facciata::gruppo_con_testi(group_id, {emoji.value_or("")}); },
      [&](std::string id) {
        return gruppi::send_group_sticker(shared_engine_of(client), std::move(id), std::move(file), std::move(emoji));
      });
}

std::expected<gruppi::GroupCallRoster, ClientError> group_call_roster(Client& client, std::string_view group_id) {
  return gruppi::group_call_roster(engine_of(client), group_id);
}

}  // namespace qv::client
