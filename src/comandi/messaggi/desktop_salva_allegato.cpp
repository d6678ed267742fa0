/*
 * Saves a registered attachment where the user chooses. The read comes first because the dialog's
 * proposed name depends on the attachment's verdict; the chosen path's parent is then checked
 * before save_into_folder gets the content.
 */
#include <filesystem>

#include "comandi/allegato_registrato.hpp"
#include "comandi/cartella_scelta.hpp"
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "media/scelte.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/regole/apertura/nomi.hpp"
#include "sistema/dialoghi.hpp"
#include "sistema/segno_del_web.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_salva_allegato(const Contesto& c, argomenti::desktop_salva_allegato a) {
  const auto* nucleo = c.applicazione.stati.trova<Nucleo>();
  // `aperti` is tested this early because the save at the end dereferences it.
  if (nucleo == nullptr || !a.registro.aperti) return error_reply("nessuna cartella dei dati");
  auto& orologio = *nucleo->piattaforma.orologio;
  auto letto = read_registered_attachment(a.registro, nucleo, a.id, true, orologio.unix_ms());
  if (!letto) return error_reply(letto.error());
  const auto proposto = regole::windows_safe_file_name(*letto->voce.nome, verdict_of(*letto));
  auto scelto = file_dialogs()->pick_file_to_save(proposto);
  if (!scelto) return error_reply(scelto.error());
  // A dialog closed without a choice is no error: the reply is a null.
  if (!*scelto) return ok_reply(protocol::json::Value{});
  auto cartella = checked_parent(**scelto, nucleo->percorsi);
  if (!cartella) return error_reply(cartella.error());
  // The dialog may have stayed open for long, so still_registered compares the entry again, at the
  // time of its call. `apertura` is empty because this copy is saved, not opened.
  const DaSalvare da_salvare{
      .cartella = *cartella,
      .nome_scelto = (*scelto)->filename().string(),
      .nome_allegato = *letto->voce.nome,
      .contenuto = content_of(*letto),
      .apertura = std::nullopt,
      .still_registered = [&] { return media_entry_unchanged(a.registro, a.id, letto->voce, orologio.unix_ms()); },
  };
  auto salvato = save_into_folder(da_salvare, *a.registro.aperti, *attachment_checks());
  if (!salvato) return error_reply(salvato.error());
  return ok_reply(saving_view(false, salvato->nome));
}

}  // namespace qv::desktop::comandi
