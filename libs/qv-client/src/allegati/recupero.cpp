/*
 * Brings an attachment's plaintext into memory. A reference without a piece size is opened as one
 * blob, from the local copy if that opens and from the network otherwise; one with a piece size is
 * streamed through download_attachment into a sink that appends each part. fetch_attachment_bytes
 * caps the streamed size and reports whether this call left a local copy, while
 * fetch_attachment_whole has no fixed cap and wipes its buffer when the download fails.
 */
#include "qv/client/allegati.hpp"

#include <new>
#include <stdexcept>

#include "allegati/pezzi.hpp"
#include "qv/crypto/secret.hpp"
#include "annotatore.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// Larger attachments go through a file.
constexpr std::uint64_t kMassimoInMemoria = 67'108'864;

boost::asio::awaitable<Result<Recuperato>> whole_blob(ContestoAllegati& ctx, const protocol::AttachmentRef& ref,
                                                    std::string_view id) {
  if (auto locale = read_media_at(ctx.media, id, 0, kMassimoInMemoria)) {
    // A local copy that does not open is not an error: control falls through to the download,
    // which writes the file again.
    if (auto chiaro = protocol::open_attachment(ref, *locale)) co_return Recuperato{std::move(*chiaro), false};
  }
  std::string blob(id);
  auto cifrato = dall_api(co_await trasporto::download_blob(ctx.net, std::move(blob), ref.size));
  if (!cifrato) co_return std::unexpected(std::move(cifrato).error());
  auto chiaro = protocol::open_attachment(ref, *cifrato);
  if (!chiaro) co_return std::unexpected(client_error_from_protocol(chiaro.error()));
  // Written only after the blob has opened, so one that fails to open does not reach the disk. A
  // failed write is logged and the plaintext is still returned.
  auto scritto = write_media_file_atomic(ctx.media, id, *cifrato);
  if (!scritto) {
    kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "copia locale dell'allegato ricevuto non scritta", scritto.error().testo);
  }
  // A successful write is not enough: without a media folder the flag stays false.
  co_return Recuperato{std::move(*chiaro), scritto.has_value() && ctx.media.cartella.has_value()};
}

ClientError non_in_memoria(std::uint64_t size) {
  return errore<Codice::backup>(std::to_string(size) + " byte non si tengono in memoria");
}

}  // namespace

boost::asio::awaitable<Result<Recuperato>> fetch_attachment_bytes(ContestoAllegati& ctx, const protocol::AttachmentRef& ref) {
  const auto id = ref.checked_id();
  if (!id) co_return std::unexpected(errore<Codice::backup>("l'allegato ha un nome che non si usa sul disco"));
  if (!ref.pezzo) co_return co_await whole_blob(ctx, ref, *id);
  // Checked before the reserve below, which allocates as much as the reference declares.
  if (ref.size > kMassimoInMemoria) {
    co_return std::unexpected(errore<Codice::backup>(
        std::to_string(ref.size) + " byte non si tengono in memoria: usa la strada che scrive su file"));
  }
  auto opener = attachment_piece_reader(ref);
  if (!opener) co_return std::unexpected(std::move(opener).error());
  // Read before the download, which may itself complete the copy. That way copia_scritta is true
  // only when the copy became complete during this call.
  const bool gia_completa = local_copy_complete(ctx.media, ref);
  Recuperato out;
  out.chiaro.reserve(ref.size);
  // Named: g++ 12 mishandles a temporary with a destructor inside co_await.
  Scarico in_memoria = [&](ByteView b) -> std::expected<void, std::string> {
    out.chiaro.insert(out.chiaro.end(), b.begin(), b.end());
    return {};
  };
  auto scaricato = co_await download_attachment(ctx, ref, std::move(*opener), std::move(in_memoria));
  if (!scaricato) co_return std::unexpected(std::move(scaricato).error());
  out.copia_scritta = scaricato->copia_locale_completa && !gia_completa;
  co_return out;
}

boost::asio::awaitable<Result<Bytes>> fetch_attachment_whole(ContestoAllegati& ctx, const protocol::AttachmentRef& ref) {
  auto opener = attachment_piece_reader(ref);
  if (!opener) co_return std::unexpected(std::move(opener).error());
  Bytes chiaro;
  // The declared size has no cap here, so a reserve that cannot be met becomes an ordinary client
  // error instead of an exception.
  try {
    chiaro.reserve(static_cast<std::size_t>(ref.size));
  } catch (const std::bad_alloc&) {
    co_return std::unexpected(non_in_memoria(ref.size));
  } catch (const std::length_error&) {
    co_return std::unexpected(non_in_memoria(ref.size));
  }
  // Named: g++ 12 mishandles a temporary with a destructor inside co_await.
  Scarico in_memoria = [&](ByteView b) -> std::expected<void, std::string> {
    // Keeps the vector within its reserved capacity: with 100 bytes reserved and 90 held, a part
    // of 20 is refused. Growing would reallocate and leave plaintext in freed memory that the wipe
    // below cannot reach.
    if (b.size() > chiaro.capacity() - chiaro.size()) return std::unexpected("piu byte di quelli dichiarati");
    chiaro.insert(chiaro.end(), b.begin(), b.end());
    return {};
  };
  auto scaricato = co_await download_attachment(ctx, ref, std::move(*opener), std::move(in_memoria));
  if (!scaricato) {
    // Growing to the full capacity does not reallocate, and it lets the wipe cover the whole
    // buffer.
    chiaro.resize(chiaro.capacity());
    secure_wipe(chiaro.data(), chiaro.size());
    co_return std::unexpected(std::move(scaricato).error());
  }
  co_return chiaro;
}

}  // namespace qv::client
