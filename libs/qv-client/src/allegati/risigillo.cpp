// A waiting attachment sealed again from its own local copy: the plaintext never leaves the
// chunk being moved from the old stream to the new one.
#include "qv/client/allegati.hpp"

#include "allegati/gia_tenuto.hpp"
#include "annotatore.hpp"
#include "errore/esiti.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client {

namespace {

constexpr Annotatore kAnnotaRisigillo{"qv_client::allegati_in_attesa"};

// The cause goes to the log alone; the caller gets disco_pieno whatever the write error was.
ClientError not_written(const ErroreFile& e) {
  kAnnotaRisigillo(esecuzione::Livello::Avviso, "il cifrato nuovo non si scrive sul telefono", {{"errore", e.testo}});
  return errore<Codice::disco_pieno>();
}

// The offset moves on after each chunk written, so successive calls append to one another and its
// final value is the length of the new file.
Result<void> write_chunks(const MediaStore& media, const std::string& id, std::uint64_t& offset,
                          const std::vector<Bytes>& chunks) {
  for (const auto& chunk : chunks) {
    if (auto scritto = write_media_at(media, id, offset, chunk); !scritto) {
      return std::unexpected(not_written(scritto.error()));
    }
    offset += chunk.size();
  }
  return {};
}

Result<CopiaRisigillata> reseal_into(ContestoAllegati& ctx, const protocol::AttachmentRef& vecchio,
                                     const std::string& id) {
  QV_TRY(auto opener, attachment_piece_reader(vecchio));
  auto sealer = protocol::stream_seal_start(id, vecchio.filename, vecchio.mime, vecchio.size);
  if (!sealer) return std::unexpected(client_error_from_protocol(sealer.error()));
  // A sealed piece takes 16 bytes more on disk than its plaintext: with a `pezzo` of 1000 the
  // reads start at 0, 1016 and 2032, and the last may be shorter. The caller has already checked
  // that `pezzo` has a value.
  const std::uint64_t passo = std::uint64_t{*vecchio.pezzo} + 16;
  const std::uint64_t da_leggere = media_file_len(ctx.media, vecchio.id);
  std::uint64_t scritti = 0;
  for (std::uint64_t letti = 0; letti < da_leggere; letti += passo) {
    auto pezzo = read_media_at(ctx.media, vecchio.id, letti, passo);
    if (!pezzo) return std::unexpected(local_copy_missing());
    auto chiaro = protocol::stream_open_next_chunk(opener, *pezzo);
    if (!chiaro) return std::unexpected(client_error_from_protocol(chiaro.error()));
    auto chunks = protocol::stream_seal_write(*sealer, *chiaro);
    // Wiped before the seal result is looked at, so the error return below leaves no plaintext
    // behind either.
    secure_wipe(chiaro->data(), chiaro->size());
    if (!chunks) return std::unexpected(client_error_from_protocol(chunks.error()));
    QV_TRY_VOID(write_chunks(ctx.media, id, scritti, *chunks));
  }
  // The old stream must end properly before the new one is finished; otherwise the copy is given
  // up.
  if (auto finito = protocol::stream_open_finish(opener); !finito) {
    return std::unexpected(client_error_from_protocol(finito.error()));
  }
  protocol::AttachmentRef nuovo = vecchio;
  nuovo.id = id;
  // The key is read here because the finish below moves the sealer away.
  nuovo.key = to_hex(sealer->key().expose());
  nuovo.pezzo = protocol::kStreamChunkSize;
  auto fine = protocol::stream_seal_finish(std::move(*sealer));
  if (!fine) return std::unexpected(client_error_from_protocol(fine.error()));
  // Finishing yields the last chunks, which must be on disk before the file is closed with its
  // total length.
  QV_TRY_VOID(write_chunks(ctx.media, id, scritti, fine->chunks));
  if (auto chiuso = finish_media_file(ctx.media, id, scritti); !chiuso) {
    return std::unexpected(not_written(chiuso.error()));
  }
  nuovo.plaintext_digest = fine->plaintext_digest;
  return CopiaRisigillata{std::move(nuovo), scritti};
}

}  // namespace

Result<CopiaRisigillata> reseal_local_copy(ContestoAllegati& ctx, const protocol::AttachmentRef& vecchio) {
  // Without a piece size there is no stream to reopen, and reseal_into dereferences it unchecked.
  if (!vecchio.checked_id() || !vecchio.pezzo) return std::unexpected(local_copy_missing());
  if (!local_copy_complete(ctx.media, vecchio)) return std::unexpected(local_copy_missing());
  // Sixteen random bytes give a name of 32 hex digits. Writing under a new id leaves the old copy
  // intact, so a failure needs only the partial new file removed.
  const std::string id = to_hex(system_random().array<16>());
  auto copia = reseal_into(ctx, vecchio, id);
  if (!copia) {
    remove_media_file(ctx.media, id);
    return copia;
  }
  kAnnotaRisigillo(esecuzione::Livello::Info, "allegato sigillato di nuovo sotto un identificativo nuovo",
                   {{"dichiarato", std::to_string(copia->dichiarato)}});
  return copia;
}

}  // namespace qv::client
