#pragma once
// Files into a group: an upload is made for the group once the group is known here, a ready
// upload becomes a group message that carries it, and a voice note and a sticker go up and out
// in one call. The bookkeeping of the upload follows the send: once a row
// of the message stands the upload counts as sent, even when its delivery failed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/messaggi/file_in_sigillo.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct AllegatoDaMandare {
  std::string group_id;
  std::uint64_t numero = 0;
  // The recorder's duration and waveform, for a voice note.
  std::optional<protocol::VoceGrezza> voce;
  std::string text;
};

// `caricato_sconosciuto` for a number that is no ready upload made for this group, or one that
// a send already took.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> send_group_attachment(
    std::shared_ptr<Engine> engine, AllegatoDaMandare allegato);

// A file chosen for the group that a killed run cut in its seal, sealed again for the group from
// where it lies: its row is written as not sent, and nothing leaves. A group gone or left, or a
// file no longer there, writes no row.
[[nodiscard]] boost::asio::awaitable<std::expected<void, ClientError>> restore_group_file_cut_in_seal(
    std::shared_ptr<Engine> engine, protocol::FileInSigillo file);

}  // namespace qv::client::gruppi
