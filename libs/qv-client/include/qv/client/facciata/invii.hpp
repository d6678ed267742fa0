#pragma once
// The interface's entries that put one-to-one content on its way: a text (a reply too), a
// voice note, a sticker, the typing signal, and the conversation's timer for disappearing
// messages. Each hands the normalised username to one engine operation and returns its result
// unchanged.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/chiamate/fine_chiamata.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::client {

class Client;

// The record of a call that ended, as a message to the peer: the send's id text.
[[nodiscard]] std::expected<std::string, ClientError> send_call_end(Client& client, std::string_view peer,
                                                                    protocol::FineChiamata fine);
// The text goes untrimmed; the send's id text.
[[nodiscard]] std::expected<std::string, ClientError> send_text_blocking(Client& client, std::string_view peer, std::string text,
                                                     std::optional<std::string> reply_to);
// The same text as the window sends it: to a contact a queued row that the send worker delivers
// in the conversation's order (`queue_text`), its uid answered before any network; to a name
// with no contact yet, sent at once.
[[nodiscard]] std::expected<std::string, ClientError> queue_text_blocking(Client& client, std::string_view peer,
                                                                          std::string text,
                                                                          std::optional<std::string> reply_to);
// The recorder's duration and waveform as a voice note carries them: the duration within 1 ms
// and ten minutes, the waveform cut to its first 64 values. Never a refusal.
protocol::VoceGrezza bounded_voice(std::uint32_t duration_ms, ByteView waveform);
[[nodiscard]] std::expected<std::string, ClientError> send_voice_blocking(Client& client, std::string_view peer, std::string mime,
                                                   SecretBytes audio, std::uint32_t duration_ms, ByteView waveform,
                                                   std::optional<std::string> reply_to);
// The file only has to exist for the call. It goes as image/png whatever it holds: the
// receiving side recognises the type itself.
[[nodiscard]] std::expected<std::string, ClientError> send_sticker_blocking(Client& client, std::string_view peer,
                                                     std::filesystem::path file, std::optional<std::string> emoji);
// With the user's typing indicators off nothing is sent and nothing about the peer is checked.
[[nodiscard]] std::expected<void, ClientError> send_typing_blocking(Client& client, std::string_view peer, bool active);
// No suspended-account guard: the timer is the user's own setting and is stored in any case.
[[nodiscard]] std::expected<void, ClientError> set_disappearing(Client& client, std::string_view peer, std::uint32_t seconds);

}  // namespace qv::client
