/*
 * Saves a copy of a registered attachment for opening and replies with how that went. The entry is
 * read from the registry, the folder is asked for, and save_into_folder receives name, content and
 * opening details in one DaSalvare.
 */
#include "comandi/allegato_registrato.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/nucleo.hpp"
#include "sistema/segno_del_web.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop::comandi {

// The copy goes straight into the opened-files folder, where the registry keeps and later
// removes it; a copy of a locked or hidden chat is kept as protected.
protocol::json::Value desktop_apri_allegato_con(const Contesto& c, argomenti::desktop_apri_allegato_con a) {
  const auto* nucleo = c.applicazione.stati.trova<Nucleo>();
  if (nucleo == nullptr) return error_reply(kAllegatoNonDisponibile);
  auto& orologio = *nucleo->piattaforma.orologio;
  auto letto = read_registered_attachment(a.registro, nucleo, a.id, true, orologio.unix_ms());
  if (!letto) return error_reply(letto.error());
  const auto cartella = a.registro.aperti ? a.registro.aperti->aperti_folder_if_ready() : std::nullopt;
  if (!cartella) return error_reply(kNessunaCartellaAperti);
  const bool gruppo = letto->voce.tipo.genere == GenereDiVoce::AllegatoDiGruppo;
  // Discretion is looked up only for a one-to-one attachment; a group's copy is never marked as
  // protected here.
  const bool protetta = !gruppo && chat_under_discrezione(*nucleo, letto->voce.ambito);
  // An entry without expiry passes nullopt, not 0. The callback reads the clock at the moment it
  // is called, and its references hold because the locals outlive the save.
  const DaSalvare da_salvare{
      .cartella = *cartella,
      .nome_scelto = std::nullopt,
      .nome_allegato = *letto->voce.nome,
      .contenuto = content_of(*letto),
      .apertura = RichiestaDiApertura{letto->voce.ambito, gruppo, static_cast<std::int64_t>(letto->voce.tipo.carico),
                                      letto->voce.scade_alle_ms ? std::optional<std::int64_t>(static_cast<std::int64_t>(*letto->voce.scade_alle_ms)) : std::nullopt,
                                      protetta},
      .still_registered = [&] { return media_entry_unchanged(a.registro, a.id, letto->voce, orologio.unix_ms()); },
  };
  // The registry's `aperti` is surely set here: without it `cartella` would be empty and the
  // command already over.
  auto salvato = save_into_folder(da_salvare, *a.registro.aperti, *attachment_checks());
  if (!salvato) return error_reply(salvato.error());
  return ok_reply(saving_view(salvato->aperto, salvato->nome));
}

}  // namespace qv::desktop::comandi
