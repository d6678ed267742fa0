#pragma once
// Attachment downloads: the sealed stream is opened chunk by chunk into the caller's sink. A
// chunk the local copy holds costs no request; a missing or damaged one is fetched as one
// piece, written into the local copy and opened.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati/caricamento.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client {

// Takes one whole buffer; a refusal carries its reason.
using Scarico = std::function<std::expected<void, std::string>(ByteView)>;

struct Scaricato {
  std::uint64_t consegnati = 0;
  bool copia_locale_completa = false;
};

[[nodiscard]] std::expected<protocol::StreamOpener, ClientError> attachment_piece_reader(const protocol::AttachmentRef& ref);

[[nodiscard]] boost::asio::awaitable<std::expected<Scaricato, ClientError>> download_attachment(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref, protocol::StreamOpener opener, Scarico scarico);

// Downloads into the destination through a temporary sibling, renamed into place only once the
// whole plaintext has checked against the reference: a failure leaves no file there.
[[nodiscard]] boost::asio::awaitable<std::expected<Scaricato, ClientError>> save_attachment(
    ContestoAllegati& ctx, const protocol::AttachmentRef& ref, std::filesystem::path destinazione);

}  // namespace qv::client
