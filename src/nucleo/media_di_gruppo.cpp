/*
 * Reads or saves a group's attachments and image through the engine of the open core. Each entry
 * point first passes through `group_reader`, which refuses a group that is still a request, then
 * calls the engine and has `from_engine` turn its error into the one the interface gets. No media
 * is read before that check has succeeded.
 */
#include "nucleo/media_di_gruppo.hpp"

#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/immagine_del_gruppo.hpp"

namespace qv::desktop {
namespace {

// The engine of the open core once the group is known not to be a request.
std::expected<std::shared_ptr<Client>, Guaio> group_reader(const Nucleo& nucleo, std::string_view group_id) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::unexpected(std::move(client).error());
  auto richiesta = group_is_richiesta(**client, group_id);
  // A failed lookup stops the command too: the group is not taken for an accepted one when its
  // state is unknown.
  if (!richiesta) return std::unexpected(std::move(richiesta).error());
  if (*richiesta) return std::unexpected(guaio_from_text(std::string(kGruppoRichiestaNonSiApre)));
  // The callers dereference `motore()` without looking again, so the null case has to end here.
  if ((*client)->motore() == nullptr) return std::unexpected(guaio_from_text("il motore del client non c'e'"));
  // The shared pointer goes to the caller, whose copy keeps the client alive while the engine
  // works, even if the core's state is swapped meanwhile.
  return client;
}

template <class T>
std::expected<T, Guaio> from_engine(std::expected<T, client::ClientError> r) {
  if (!r) return std::unexpected(guaio_from_client_error(r.error()));
  return std::move(*r);
}

}  // namespace

std::expected<Bytes, Guaio> group_attachment_bytes(const Nucleo& nucleo, std::string_view group_id, std::int64_t riga) {
  auto client = group_reader(nucleo, group_id);
  if (!client) return std::unexpected(std::move(client).error());
  return from_engine(client::group_message_attachment_plaintext(*(*client)->motore(), group_id, riga));
}

std::expected<Bytes, Guaio> group_image_bytes(const Nucleo& nucleo, std::string_view group_id) {
  auto client = group_reader(nucleo, group_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto immagine = from_engine(client::group_image_plaintext(*(*client)->motore(), group_id));
  if (!immagine) return std::unexpected(std::move(immagine).error());
  // Two levels of absence: the engine's error has been returned above, while a successful answer
  // with an empty optional means the group has no image and gets its own text.
  if (!*immagine) return std::unexpected(guaio_from_text(std::string(kGruppoSenzaImmagine)));
  return std::move(**immagine);
}

std::expected<void, Guaio> save_group_attachment(const Nucleo& nucleo, std::string_view group_id, std::int64_t riga,
                                                 const std::filesystem::path& file) {
  auto client = group_reader(nucleo, group_id);
  if (!client) return std::unexpected(std::move(client).error());
  auto salvato = from_engine(client::save_group_message_attachment(*(*client)->motore(), group_id, riga, file));
  if (!salvato) return std::unexpected(std::move(salvato).error());
  return {};
}

}  // namespace qv::desktop
