/*
 * Downloads an attachment, opens its sealed bytes and hands the plaintext to a caller's sink, or
 * saves it to a file. A reference that carries a chunk size goes through a stream opener, chunk by
 * chunk and in order, using the local media copy where it opens and the service otherwise. A
 * reference without one is fetched and checked whole. Saving wraps both paths: the sink writes to
 * a provisional file, which takes the final name only after the download, the sync and the close
 * have all succeeded.
 */
#include "qv/client/allegati.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/uuid.hpp"
#include "allegati/caricamenti.hpp"
#include "allegati/caricamento.hpp"
#include "annotatore.hpp"
#include "qv/esecuzione/tempo.hpp"
#include "qv/trasporto/api/blob.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr Annotatore registra_scaricamento{"qv_client::scaricamenti"};
constexpr std::uint32_t kTentativiPerPezzo = 10;

ClientError non_corrisponde() {
  return errore<Codice::protocollo>(protocol::ProtocolError{protocol::ProtocolError::Kind::AttachmentMismatch});
}

// One sealed chunk from the service, retried while the failure may pass.
asio::awaitable<Result<Bytes>> prendi_pezzo(ContestoAllegati& ctx, const std::string& id, std::uint64_t offset,
                                          std::uint64_t quanti) {
  // Counts failures, not requests: the first request and ten retries may go out, so the eleventh
  // failure in a row ends the piece. Each piece starts again from zero.
  for (std::uint32_t tentativo = 0;;) {
    auto r = co_await trasporto::download_blob_piece(ctx.net, id, offset, quanti);
    if (r) co_return std::move(*r);
    ClientError e = client_error_from_api(r.error());
    // A failure that would come back the same is returned at once, with no wait and no retry.
    if (!is_transient(e)) co_return std::unexpected(std::move(e));
    ++tentativo;
    if (tentativo > kTentativiPerPezzo) {
      registra_scaricamento(esecuzione::Livello::Avviso, "scaricamento fermo: si rinuncia",
               {{"tentativi", "10"}, {"codice", std::string(error_code(e))}});
      co_return std::unexpected(std::move(e));
    }
    registra_scaricamento(esecuzione::Livello::Info, "scaricamento interrotto: si riprova",
             {{"tentativo", std::to_string(tentativo)}, {"codice", std::string(error_code(e))}});
    co_await esecuzione::sleep_for(ctx.orologio, upload_retry_delay(tentativo));
  }
}

// One sealed blob, checked whole as every fetch is, then handed over in one buffer.
asio::awaitable<Result<Scaricato>> whole_blob_into(ContestoAllegati& ctx, const protocol::AttachmentRef& ref,
                                                   const Scarico& scarico) {
  auto recuperato = co_await fetch_attachment_bytes(ctx, ref);
  if (!recuperato) co_return std::unexpected(std::move(recuperato).error());
  // The sink sees nothing until the whole blob has been fetched, so a failed fetch leaves it
  // untouched.
  if (auto dato = scarico(recuperato->chiaro); !dato) {
    co_return std::unexpected(errore<Codice::backup>("non si scrive: " + dato.error()));
  }
  co_return Scaricato{recuperato->chiaro.size(), local_copy_complete(ctx.media, ref), recuperato->copia_scritta};
}

}  // namespace

Result<protocol::StreamOpener> attachment_piece_reader(const protocol::AttachmentRef& ref) {
  // A zero chunk size is refused like a missing one, before any key is read.
  if (!ref.pezzo || *ref.pezzo == 0) return std::unexpected(errore<Codice::backup>("questo allegato non e a pezzi"));
  // The key must be hex for exactly 32 bytes; any other text is reported as corrupt state.
  const auto chiave = from_hex_fixed<32>(ref.key);
  if (!chiave) {
    return std::unexpected(errore<Codice::protocollo>(protocol::ProtocolError{protocol::ProtocolError::Kind::CorruptState}));
  }
  SecretKey32 k(*chiave);
  auto opener = protocol::stream_open_start(k, ref.id, ref.filename, ref.mime, ref.size, ref.plaintext_digest, *ref.pezzo);
  if (!opener) return std::unexpected(client_error_from_protocol(opener.error()));
  return std::move(*opener);
}

// The opener must be freshly started for this same reference, since chunks are opened from the
// first one on. Plaintext reaches the sink before the final check of the stream, so the caller
// must treat what it received as provisional until this returns a value.
asio::awaitable<Result<Scaricato>> download_attachment(ContestoAllegati& ctx, const protocol::AttachmentRef& ref,
                                                       protocol::StreamOpener opener, Scarico scarico) {
  const auto id_controllato = ref.checked_id();
  if (!id_controllato || !ref.pezzo) co_return std::unexpected(non_corrisponde());
  const std::string id(*id_controllato);
  // A sealed chunk takes 16 bytes more than its plaintext, so offsets in the blob and in the local
  // copy advance by this sum and not by the plaintext chunk size.
  const std::uint64_t passo = std::uint64_t{*ref.pezzo} + 16;
  const auto totale = protocol::stream_sealed_size(ref.size, *ref.pezzo);
  if (!totale) co_return std::unexpected(client_error_from_protocol(totale.error()));
  // Rounds up, so that a short last chunk counts. With a chunk size of 1000, passo is 1016; a
  // total of 2098 gives (2098 + 1015) / 1016 = 3 pieces, at offsets 0, 1016 and 2032, the last
  // with 66 bytes left.
  const std::uint64_t pezzi = (*totale + passo - 1) / passo;
  bool copia_locale = ctx.media.cartella.has_value();
  bool scaricato_qualcosa = false;
  Scaricato esito;
  for (std::uint64_t i = 0; i < pezzi; ++i) {
    const std::uint64_t offset = i * passo;
    std::optional<Bytes> chiaro;
    // Pieces kept by an earlier download are used first, which is how an interrupted one resumes.
    // A local piece that does not open is no error: it is fetched again and written over at the
    // same offset.
    if (auto locale = read_media_at(ctx.media, id, offset, passo)) {
      if (auto aperto = protocol::stream_open_next_chunk(opener, *locale)) chiaro = std::move(*aperto);
    }
    if (!chiaro) {
      auto pezzo = co_await prendi_pezzo(ctx, id, offset, passo);
      if (!pezzo) co_return std::unexpected(std::move(pezzo).error());
      // Opened before it is written, so a piece that fails to open never enters the local copy.
      auto aperto = protocol::stream_open_next_chunk(opener, *pezzo);
      if (!aperto) co_return std::unexpected(client_error_from_protocol(aperto.error()));
      // The local copy is optional: a failed write is logged once and clears copia_locale, while
      // the download goes on to the sink.
      if (auto scritto = write_media_at(ctx.media, id, offset, *pezzo); !scritto && copia_locale) {
        registra_scaricamento(esecuzione::Livello::Avviso, "copia locale dello scaricamento non scritta", {{"errore", scritto.error().testo}});
        copia_locale = false;
      }
      scaricato_qualcosa = true;
      chiaro = std::move(*aperto);
    }
    if (auto dato = scarico(*chiaro); !dato) {
      co_return std::unexpected(errore<Codice::backup>("scrittura interrotta: " + dato.error()));
    }
    esito.consegnati += chiaro->size();
  }
  // Chunks that open one by one do not prove that the stream is whole; this closing check must
  // pass before the local copy is finished or success is returned.
  if (!protocol::stream_open_finish(opener)) co_return std::unexpected(non_corrisponde());
  // When every piece came from a local copy that already has the full length, there is nothing new
  // to finish.
  if (copia_locale && (scaricato_qualcosa || media_file_len(ctx.media, id) != *totale)) {
    if (auto finito = finish_media_file(ctx.media, id, *totale); !finito) {
      registra_scaricamento(esecuzione::Livello::Avviso, "copia locale dello scaricamento non resa durevole", {{"errore", finito.error().testo}});
      copia_locale = false;
    }
  }
  esito.copia_locale_completa = copia_locale;
  esito.copia_scritta = copia_locale && scaricato_qualcosa;
  co_return esito;
}

asio::awaitable<Result<Scaricato>> save_attachment_file(ContestoAllegati& ctx, const protocol::AttachmentRef& ref,
                                                        fs::path destinazione) {
  // The opener is made before the file, so a bad reference leaves nothing on disk.
  std::optional<protocol::StreamOpener> opener;
  if (ref.pezzo) {
    auto reader = attachment_piece_reader(ref);
    if (!reader) co_return std::unexpected(std::move(reader).error());
    opener = std::move(*reader);
  }
  // One blob is written in one go; pieces may stop partway, after some have been written.
  const std::string_view non_si_crea = opener ? "il file non si crea: " : "non si scrive: ";
  const std::string_view interrotta = opener ? "scrittura interrotta: " : "non si scrive: ";
  const auto cartella = destinazione.parent_path();
  // Kept in the destination's folder so that the rename stays within it: "foto.jpg" is first
  // written as "foto.parziale-" and random hex. O_EXCL then refuses a name that already exists.
  fs::path provvisorio = destinazione;
  provvisorio.replace_extension("parziale-" + to_hex(Uuid::random().bytes));
  const int fd = ::open(provvisorio.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) co_return std::unexpected(errore<Codice::backup>(std::string(non_si_crea) + std::strerror(errno)));
  // Named: g++ 12 mishandles a temporary with a destructor inside co_await.
  const Scarico scrivi = [fd](ByteView bytes) -> std::expected<void, std::string> {
    std::size_t fatto = 0;
    // A write may take only part of the bytes: if 600 of 1000 are taken, the next call starts at
    // 600 with the 400 left. An interrupted call is repeated from the same place.
    while (fatto < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + fatto, bytes.size() - fatto);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::strerror(errno));
      fatto += static_cast<std::size_t>(n);
    }
    return {};
  };
  Result<Scaricato> esito;
  if (opener) {
    esito = co_await download_attachment(ctx, ref, std::move(*opener), scrivi);
  } else {
    esito = co_await whole_blob_into(ctx, ref, scrivi);
  }
  // Both calls run even after a failed download, so the descriptor is closed on that path too.
  const bool durevole = ::fsync(fd) == 0;
  const bool chiuso = ::close(fd) == 0;
  if (esito && (!durevole || !chiuso)) {
    esito = std::unexpected(errore<Codice::backup>(std::string(interrotta) + std::strerror(errno)));
  }
  if (esito) {
    // Only a synced and closed file takes the final name; until then, whatever stood at the
    // destination is left as it was.
    if (auto r = rename_with_retry(provvisorio, destinazione); !r) esito = std::unexpected(errore<Codice::backup>(r.error().testo));
  }
  if (!esito) {
    std::error_code ignorato;
    // A failed removal is ignored, so that the caller gets the error that stopped the save.
    fs::remove(provvisorio, ignorato);
    co_return esito;
  }
  // Syncs the folder entry that the rename changed. A bare file name has no parent path and skips
  // this, and a failure here does not undo the save.
  if (!cartella.empty()) (void)sync_folder(cartella);
  co_return esito;
}

}  // namespace qv::client
