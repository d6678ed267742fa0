#pragma once
// The interface's entries that put files into one group: a ready upload with its caption, a
// recorded voice note, a sticker; and who may be in the group's call. Each
// returns the group operation's result unchanged; the texts only have to be UTF-8.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qv/client/errore/client_error.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::client {

class Client;

[[nodiscard]] std::expected<void, ClientError> invia_caricato_al_gruppo(Client& client, std::string_view group_id,
                                                                        std::string didascalia, std::uint64_t pronto);
// The duration and the waveform are bounded as a one-to-one note's are.
[[nodiscard]] std::expected<void, ClientError> send_group_voice_blocking(Client& client, std::string_view group_id,
                                                                         std::string mime, SecretBytes audio,
                                                                         std::uint32_t duration_ms, ByteView waveform);
// The file only has to exist for the call; the emoji is the message's text.
[[nodiscard]] std::expected<void, ClientError> send_group_sticker_blocking(Client& client, std::string_view group_id,
                                                                           std::filesystem::path file,
                                                                           std::optional<std::string> emoji);
// No suspended-account guard and no network: it only reads.
[[nodiscard]] std::expected<gruppi::GroupCallRoster, ClientError> group_call_roster(Client& client,
                                                                                    std::string_view group_id);

}  // namespace qv::client
