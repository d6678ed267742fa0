/*
 * Reads a registered attachment for the commands that save, open or judge it. The result pairs the
 * registry entry with a deferred writer and, when the content could be had whole, its bytes. The
 * verdict and the content choice both depend on whether those bytes are there. Reading goes
 * through the registry's cache under its service lock, and the entry is checked again before the
 * bytes are handed out.
 */
#include "comandi/allegato_registrato.hpp"

#include "nucleo/client_aperto.hpp"
#include "media/media_di_gruppo.hpp"
#include "media/schema_media.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/salva_con_nome.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::desktop {
namespace {

bool is_file_kind(const VoceMedia& v) {
  return v.tipo.genere == GenereDiVoce::Allegato || v.tipo.genere == GenereDiVoce::AllegatoDiGruppo;
}

// The core writes the attachment into the path itself, through a sibling of its own.
Scrittore deferred_writer(const Nucleo* nucleo, const VoceMedia& voce) {
  // The entry is copied into the closure but the core is held as a bare pointer, so the core must
  // outlive the writer.
  return [nucleo, voce](const std::filesystem::path& file) -> Fatto {
    const auto riga = static_cast<std::int64_t>(voce.tipo.carico);
    // The prefix is 6 characters long, so "group:abc" yields the group id "abc". A group
    // attachment whose scope lacks the prefix falls through to the refusal below.
    if (nucleo != nullptr && voce.tipo.genere == GenereDiVoce::AllegatoDiGruppo && voce.ambito.starts_with("group:")) {
      auto salvato = save_group_attachment(*nucleo, std::string_view(voce.ambito).substr(6), riga, file);
      if (!salvato) return std::unexpected(salvato.error().error);
      return {};
    }
    if (nucleo == nullptr || voce.tipo.genere != GenereDiVoce::Allegato) return std::unexpected(std::string(kAllegatoNonDisponibile));
    auto aperto = open_facade_client(*nucleo);
    if (!aperto) return std::unexpected(std::string(kAllegatoNonDisponibile));
    // Straight from the sender's device when it can, else from the service.
    auto salvato = client::save_attachment_to_path(aperto->client, riga, file);
    if (!salvato) return std::unexpected(client::error_text(salvato.error()));
    return {};
  };
}

}  // namespace

std::expected<AllegatoLetto, std::string> read_registered_attachment(RegistroMedia& registro, const Nucleo* nucleo,
                                                                     std::string_view id, bool solo_file,
                                                                     std::uint64_t adesso_ms) {
  // One refusal serves an unknown id, an entry without a name, a kind not accepted and a failed
  // read, so the caller cannot tell them apart.
  const auto non_disponibile = std::unexpected(std::string(kAllegatoNonDisponibile));
  auto voce = registro_media_entry(registro, id, adesso_ms);
  // The name is required here because the verdict later dereferences it without a test.
  if (!voce || !voce->nome || (solo_file && !is_file_kind(*voce))) return non_disponibile;
  AllegatoLetto letto{*voce, std::nullopt, deferred_writer(nucleo, *voce)};
  // An entry not readable whole goes back with its writer alone.
  if (!voce->leggibile) return letto;
  {
    // Held across the cache lookup, the read and the store, so a second request for the same entry
    // waits here and can find the content in the cache.
    std::lock_guard servizio(registro.servizio);
    if (auto in_cache = registro_cached_content(registro, id, *voce, adesso_ms)) {
      letto.byte = std::move(*in_cache);
    } else {
      auto chiaro = media_access_check(nucleo, *voce);
      // A one-to-one file not to be had whole now (announced before its upload, say) is saved
      // through the writer, which fetches it from the sender's PC or asks the sender for it.
      if (!chiaro && voce->tipo.genere == GenereDiVoce::Allegato) return letto;
      // The other kinds, group attachments included, get no fallback to the writer when the read
      // fails.
      if (!chiaro) return non_disponibile;
      letto.byte = new_contenuto(std::move(*chiaro));
      registro_cache_content(registro, id, *voce, *letto.byte, adesso_ms);
    }
  }
  // The entry may have changed while the content was being read or the lock awaited; in that case
  // the bytes are not returned.
  if (!media_entry_unchanged(registro, id, *voce, adesso_ms)) return non_disponibile;
  return letto;
}

regole::EsitoApertura verdict_of(const AllegatoLetto& letto) {
  if (!letto.byte) return regole::kSenzaContenuto;
  const auto& nome = *letto.voce.nome;
  // Only what follows the last dot counts: "a.tar.gz" gives "gz", while "README" and "nota." give
  // an empty extension.
  const auto punto = nome.rfind('.');
  return regole::judge_file_opening(punto == std::string::npos ? std::string_view{} : std::string_view(nome).substr(punto + 1),
                                    **letto.byte);
}

// The byte view points into the content held by `letto`, which must stay alive while the view is
// used; the writer is returned as a copy.
std::variant<ByteView, Scrittore> content_of(const AllegatoLetto& letto) {
  if (letto.byte) return ByteView(**letto.byte);
  return letto.scrittore;
}

protocol::json::Value saving_view(bool aperto, std::string_view nome) {
  varco::Oggetto vista;
  vista.flag("aperto", aperto).text("nome", nome);
  return std::move(vista).value();
}

}  // namespace qv::desktop
