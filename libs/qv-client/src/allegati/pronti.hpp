#pragma once
// Attachments uploaded ahead of their message: a picked file left ready under its upload
// number until a message claims it, and what becomes of the upload once the message stands,
// fails or is given up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "allegati/caricamenti.hpp"
#include "allegati/caricamento.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {

struct Engine;

// The file name an upload takes from its path: its last part when it is UTF-8, else "allegato".
std::string upload_file_name(const std::filesystem::path& percorso);

// `bloccato` for a contact of that username that is blocked.
[[nodiscard]] std::expected<void, ClientError> refuse_blocked_peer(Engine& engine, std::string_view username);

// The upload record goes once the finished upload is taken, unless it still holds a reservation
// or the attachment waits on this device to go up: its message is sent once it has.
void forget_ready_upload(Engine& engine, const Caricato& caricato);

// A message stands: the ready upload leaves the registry. None stands: the record is written
// again when it holds no token, and the upload can be claimed again.
void release_upload_claim(Engine& engine, std::uint64_t numero, const Caricato& caricato, bool sta);
// An upload that still holds a reservation shows again as waiting, under the same number.
void register_waiting_upload(Engine& engine, std::uint64_t numero, const Caricato& caricato);

}  // namespace qv::client
