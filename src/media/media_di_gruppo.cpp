/*
 * Gets a group's attachment or picture in the clear, or has an attachment saved to a file. Each
 * call passes group_reader first, so the engine is asked for media only once the core has opened
 * and the group is known not to be a request. Engine errors are turned into a Guaio on the way
 * out.
 */
#include "media/media_di_gruppo.hpp"

#include "nucleo/client_aperto.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/immagine_del_gruppo.hpp"

namespace qv::desktop {
namespace {

// The engine of the open core once the group is known not to be a request.
std::expected<ClientAperto, Guaio> group_reader(const Nucleo& nucleo, std::string_view group_id) {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return std::unexpected(std::move(aperto).error());
  auto richiesta = group_is_richiesta(*aperto->adattatore, group_id);
  // A failed lookup is not taken for a no: its error goes back before the answer is read.
  if (!richiesta) return std::unexpected(std::move(richiesta).error());
  if (*richiesta) return std::unexpected(guaio_from_text(std::string(kGruppoRichiestaNonSiApre)));
  return aperto;
}

}  // namespace

std::expected<Bytes, Guaio> group_attachment_bytes(const Nucleo& nucleo, std::string_view group_id, std::int64_t riga) {
  auto aperto = group_reader(nucleo, group_id);
  if (!aperto) return std::unexpected(std::move(aperto).error());
  auto chiaro = client::group_message_attachment_plaintext(aperto->client, group_id, riga);
  if (!chiaro) return std::unexpected(guaio_from_client_error(chiaro.error()));
  return std::move(*chiaro);
}

std::expected<Bytes, Guaio> group_image_bytes(const Nucleo& nucleo, std::string_view group_id) {
  auto aperto = group_reader(nucleo, group_id);
  if (!aperto) return std::unexpected(std::move(aperto).error());
  auto immagine = client::group_image_plaintext(aperto->client, group_id);
  if (!immagine) return std::unexpected(guaio_from_client_error(immagine.error()));
  // The outer check was for a failed read; this one is for a group without a picture, which the
  // caller also gets as an error.
  if (!*immagine) return std::unexpected(guaio_from_text(std::string(kGruppoSenzaImmagine)));
  return std::move(**immagine);
}

std::expected<void, Guaio> save_group_attachment(const Nucleo& nucleo, std::string_view group_id, std::int64_t riga,
                                                 const std::filesystem::path& file) {
  auto aperto = group_reader(nucleo, group_id);
  if (!aperto) return std::unexpected(std::move(aperto).error());
  // The engine is handed the path, so the plaintext does not pass through this function.
  auto salvato = client::save_group_attachment(aperto->client, group_id, riga, file);
  if (!salvato) return std::unexpected(guaio_from_client_error(salvato.error()));
  return {};
}

}  // namespace qv::desktop
