/*
 * Decides whether a window may invoke a command, from a fixed table compiled into the program. A
 * request has to pass three tests in turn: its origin, its command name and the label of the
 * window it comes from; failing one refuses it. The name is found by binary search, so the table's
 * order is part of its correctness and is checked at compile time. The windows stored with the
 * name then select which label patterns are tried. Nothing here changes at run time, so the answer
 * depends on the arguments alone.
 */
#include "sistema/guscio/permessi.hpp"

#include <algorithm>
#include <array>

namespace qv::desktop::guscio {
namespace {

// Each window kind is one bit, so an entry can name several: Entrambe is 1 | 2 = 3. A further kind
// needs the next free bit, 4, and its own test in is_permitted, since a bit that is not tested
// there lets no window through.
enum Finestre : std::uint8_t { Principale = 1, Chiamata = 2, Entrambe = 3 };

// One row of the table. The name views a string literal, which lives as long as the program, so
// the row owns nothing and can be built at compile time.
struct Voce {
  std::string_view nome;
  Finestre finestre;
};

// Every command the interface may invoke, in ascending byte order, with the windows that may
// invoke it. A name that is not here runs nowhere.
constexpr auto kTabella = std::to_array<Voce>({
    {"desktop_aggiornamenti_stato", Principale},
    {"desktop_anteprima_link_di_gruppo", Principale},
    {"desktop_anteprima_scarta", Principale},
    {"desktop_anteprime_accese", Principale},
    {"desktop_apri_allegato_con", Principale},
    {"desktop_apri_con_passphrase", Principale},
    {"desktop_azione_chiamata", Entrambe},
    {"desktop_azioni_chiamata", Chiamata},
    {"desktop_chiama", Principale},
    {"desktop_chiama_gruppo", Principale},
    {"desktop_conversazione_aperta", Principale},
    {"desktop_copia", Principale},
    {"desktop_diario_chiamata", Chiamata},
    {"desktop_dimentica_invito_messo_da_parte", Principale},
    {"desktop_dimentica_scelta", Principale},
    {"desktop_esito_allegato", Principale},
    {"desktop_fascia_scomparsa", Principale},
    {"desktop_frase_dell_errore", Principale},
    {"desktop_ho_un_invito", Principale},
    {"desktop_imposta_aggiornamenti", Principale},
    {"desktop_imposta_impostazioni_del_pc", Principale},
    {"desktop_imposta_passphrase", Principale},
    {"desktop_impostazioni_del_pc", Principale},
    {"desktop_lingua_forzata", Entrambe},
    {"desktop_misura_chiamata", Chiamata},
    {"desktop_nascondi_con_codice_nuovo", Principale},
    {"desktop_non_letti", Principale},
    {"desktop_notifica_da_aprire", Principale},
    {"desktop_notifiche_contesto", Principale},
    {"desktop_politica_ice", Chiamata},
    {"desktop_promemoria_della_sala", Principale},
    {"desktop_quadretto_del_collegamento", Principale},
    {"desktop_rivela_nascoste", Principale},
    {"desktop_salva_allegato", Principale},
    {"desktop_sblocca_chat", Principale},
    {"desktop_scegli_file", Principale},
    {"desktop_segnale_chiamata", Chiamata},
    {"desktop_server_ice", Chiamata},
    {"desktop_stato_chiamata", Entrambe},
    {"desktop_stato_della_chiave", Principale},
    {"desktop_stato_della_passphrase", Principale},
    {"desktop_striscia_senza_tpm_chiusa", Principale},
    {"desktop_togli_a_magazzino_chiuso", Principale},
    {"desktop_trascinamento", Principale},
    {"desktop_vista_disegnata", Principale},
    {"desktop_vocale_a_che_punto", Principale},
    {"desktop_vocale_annulla", Principale},
    {"desktop_vocale_ferma", Principale},
    {"desktop_vocale_inizia", Principale},
    {"plugin:event|listen", Principale},
    {"plugin:event|unlisten", Principale},
    {"qv_cifre_reggono", Principale},
    {"qv_client_accept_invite", Principale},
    {"qv_client_accetta_cifre_dettate", Principale},
    {"qv_client_accetta_gruppo_in_richiesta", Principale},
    {"qv_client_accetta_richiesta", Principale},
    {"qv_client_aggiungi_sticker", Principale},
    {"qv_client_annulla_caricamento", Principale},
    {"qv_client_anteprima_link", Principale},
    {"qv_client_blocca_chi_invita", Principale},
    {"qv_client_c_e_una_nascosta", Principale},
    {"qv_client_carica_allegato", Principale},
    {"qv_client_caricamenti_in_corso", Principale},
    {"qv_client_chi_legge", Principale},
    {"qv_client_chi_puo_aggiungermi_ai_gruppi", Principale},
    {"qv_client_chi_puo_chiamarmi", Principale},
    {"qv_client_chi_vede_la_mia_foto", Principale},
    {"qv_client_chiamate_perse_non_viste", Principale},
    {"qv_client_chiudi_sala_d_attesa", Principale},
    {"qv_client_cifre_da_dettare", Principale},
    {"qv_client_clear_kt_alarm", Principale},
    {"qv_client_codice_da_mostrare", Principale},
    {"qv_client_codice_del_mio_gruppo", Principale},
    {"qv_client_complete_device_link", Principale},
    {"qv_client_conferma_numero", Principale},
    {"qv_client_connect", Principale},
    {"qv_client_contatti_recisi", Principale},
    {"qv_client_conversations", Principale},
    {"qv_client_create_group", Principale},
    {"qv_client_create_group_link", Principale},
    {"qv_client_delete_for_everyone", Principale},
    {"qv_client_delete_for_me", Principale},
    {"qv_client_delete_group_message", Principale},
    {"qv_client_detta_invito", Principale},
    {"qv_client_devices", Principale},
    {"qv_client_dimentica_caricato", Principale},
    {"qv_client_dimentica_questo_dispositivo", Principale},
    {"qv_client_disappearing", Principale},
    {"qv_client_discrezione", Principale},
    {"qv_client_drafts", Principale},
    {"qv_client_edit", Principale},
    {"qv_client_elimina_reciso_ora", Principale},
    {"qv_client_forward", Principale},
    {"qv_client_forward_id", Principale},
    {"qv_client_group_disappearing", Principale},
    {"qv_client_group_has_link", Principale},
    {"qv_client_group_image", Principale},
    {"qv_client_group_last", Principale},
    {"qv_client_group_messages_before", Principale},
    {"qv_client_group_reactions", Principale},
    {"qv_client_group_unread", Principale},
    {"qv_client_groups", Principale},
    {"qv_client_imposta_foto_profilo", Principale},
    {"qv_client_imposta_nome_mostrato", Principale},
    {"qv_client_imposta_porta_dei_gruppi", Principale},
    {"qv_client_imposta_questo_dispositivo", Principale},
    {"qv_client_imposta_solo_chi_ha_un_mio_permesso", Principale},
    {"qv_client_imposta_soprannome", Principale},
    {"qv_client_invia_caricato", Principale},
    {"qv_client_invia_caricato_al_gruppo", Principale},
    {"qv_client_invite_to_group", Principale},
    {"qv_client_inviti_dati", Principale},
    {"qv_client_invito_revocabile", Principale},
    {"qv_client_is_registered", Principale},
    {"qv_client_join_group_with_link", Principale},
    {"qv_client_kt_alarm", Principale},
    {"qv_client_leave_group", Principale},
    {"qv_client_link_per_molti", Principale},
    {"qv_client_link_per_una_persona", Principale},
    {"qv_client_link_ritirato_visto", Principale},
    {"qv_client_link_senza_limite", Principale},
    {"qv_client_liste", Principale},
    {"qv_client_mark_read", Principale},
    {"qv_client_me", Principale},
    {"qv_client_messages_before", Principale},
    {"qv_client_mio_nome_mostrato", Principale},
    {"qv_client_my_invite_senza_nome", Principale},
    {"qv_client_niente_schermate", Principale},
    {"qv_client_nome_cambiato_visto", Principale},
    {"qv_client_passa_dal_server", Principale},
    {"qv_client_poll_votes", Principale},
    {"qv_client_porta_dei_gruppi", Principale},
    {"qv_client_prepare_device_link", Principale},
    {"qv_client_preview_invite", Principale},
    {"qv_client_primo_contatto_attivo", Principale},
    {"qv_client_proteggi_caricato", Principale},
    {"qv_client_react", Principale},
    {"qv_client_react_in_group", Principale},
    {"qv_client_reactions", Principale},
    {"qv_client_read_marks", Principale},
    {"qv_client_recidi_contatto", Principale},
    {"qv_client_reciso_dell_invito", Principale},
    {"qv_client_registro_chiamate", Principale},
    {"qv_client_remove_from_group", Principale},
    {"qv_client_rename_group", Principale},
    {"qv_client_reply_to_group", Principale},
    {"qv_client_resend", Principale},
    {"qv_client_revoca_invito", Principale},
    {"qv_client_revoke_group_link", Principale},
    {"qv_client_rifiuta_gruppo_in_richiesta", Principale},
    {"qv_client_rifiuta_richiesta", Principale},
    {"qv_client_rimetti_dentro", Principale},
    {"qv_client_riparti_dal_registro", Principale},
    {"qv_client_ripristina_reciso", Principale},
    {"qv_client_ritira_porta", Principale},
    {"qv_client_safety_number", Principale},
    {"qv_client_sala_d_attesa", Principale},
    {"qv_client_salute_dell_elenco", Principale},
    {"qv_client_scadi_recisi", Principale},
    {"qv_client_sealed_delivery", Principale},
    {"qv_client_search", Principale},
    {"qv_client_search_group", Principale},
    {"qv_client_search_peer", Principale},
    {"qv_client_segna_registro_visto", Principale},
    {"qv_client_segnala", Principale},
    {"qv_client_send", Principale},
    {"qv_client_send_con_anteprima", Principale},
    {"qv_client_send_group_sticker", Principale},
    {"qv_client_send_group_voice", Principale},
    {"qv_client_send_poll", Principale},
    {"qv_client_send_read_receipt", Principale},
    {"qv_client_send_reply", Principale},
    {"qv_client_send_sticker", Principale},
    {"qv_client_send_to_group", Principale},
    {"qv_client_send_typing", Principale},
    {"qv_client_send_voice", Principale},
    {"qv_client_set_chi_puo_aggiungermi_ai_gruppi", Principale},
    {"qv_client_set_chi_puo_chiamarmi", Principale},
    {"qv_client_set_conversation_state", Principale},
    {"qv_client_set_disappearing", Principale},
    {"qv_client_set_discrezione", Principale},
    {"qv_client_set_draft", Principale},
    {"qv_client_set_group_disappearing", Principale},
    {"qv_client_set_group_draft", Principale},
    {"qv_client_set_group_image", Principale},
    {"qv_client_set_group_niente_schermate", Principale},
    {"qv_client_set_group_state", Principale},
    {"qv_client_set_liste", Principale},
    {"qv_client_set_niente_schermate", Principale},
    {"qv_client_set_passa_dal_server", Principale},
    {"qv_client_set_verified", Principale},
    {"qv_client_set_wallpaper", Principale},
    {"qv_client_share_contact", Principale},
    {"qv_client_solo_chi_ha_un_mio_permesso", Principale},
    {"qv_client_sposta_gruppo", Principale},
    {"qv_client_staccato", Principale},
    {"qv_client_staccato_visto", Principale},
    {"qv_client_stato_foto_profilo", Principale},
    {"qv_client_stato_invito", Principale},
    {"qv_client_stickers", Principale},
    {"qv_client_svuota_conversazione", Principale},
    {"qv_client_svuota_gruppo", Principale},
    {"qv_client_svuota_registro", Principale},
    {"qv_client_sweep_expired_per_tabella", Principale},
    {"qv_client_tentativi_dettati_rimasti", Principale},
    {"qv_client_this_device", Principale},
    {"qv_client_togli_dal_registro", Principale},
    {"qv_client_togli_foto_profilo", Principale},
    {"qv_client_togli_sticker", Principale},
    {"qv_client_vote", Principale},
    {"qv_client_wallpaper", Principale},
    {"qv_device_link_fingerprint", Principale},
    {"qv_guasti_avviso_visto", Principale},
    {"qv_guasti_imposta", Principale},
    {"qv_guasti_stato", Principale},
});

// The lookup halves the table by name, so one row out of place could hide itself or others, and
// permitted commands would be refused. This stops the build instead. The order is by byte, where
// '_' comes before the lowercase letters: "qv_client_group_unread" stands before
// "qv_client_groups". Equal neighbours pass this check, and the lookup stops at the first of them,
// so the windows of a name belong together in a single row.
static_assert(std::ranges::is_sorted(kTabella, {}, &Voce::nome));

}  // namespace

// Matches the whole text against a pattern in which '*' stands for any run of bytes, the empty run
// included, and every other byte for itself; there is no escape for a literal '*'. It walks both
// strings once and, on a mismatch, goes back to the latest star instead of recursing, so it needs
// no memory beyond four positions. An empty pattern matches only an empty text.
bool glob_match(std::string_view modello, std::string_view testo) {
  std::size_t m = 0, t = 0, stella = std::string_view::npos, ripresa = 0;
  while (t < testo.size()) {
    // The star is tested before the literal comparison, so that a '*' in the text cannot use up
    // the pattern's star as an ordinary byte. The star first takes nothing: `stella` keeps its
    // place in the pattern, and `ripresa` the place in the text where its run would end.
    if (m < modello.size() && modello[m] == '*') {
      stella = m++;
      ripresa = t;
    } else if (m < modello.size() && modello[m] == testo[t]) {
      ++m;
      ++t;
    } else if (stella != std::string_view::npos) {
      // The latest star takes one byte more and the pattern resumes just after it. For "*ab" on
      // "aab", the first 'a' matches, 'b' fails against the second 'a', and the retry from
      // position 1 matches to the end. Earlier stars need no retry, because ending their runs
      // sooner leaves the most text for the rest. `ripresa` grows at each retry, so the loop ends.
      m = stella + 1;
      t = ++ripresa;
    } else {
      return false;
    }
  }
  while (m < modello.size() && modello[m] == '*') ++m;
  // With the text used up, only stars may be left in the pattern, since they can match nothing.
  // "chiamata-*" therefore accepts "chiamata-" as well as "chiamata-7", while "principale" refuses
  // "princ", which leaves five letters of the pattern unmatched.
  return m == modello.size();
}

// True only when origin, name and window all agree; an unknown name and a known name from the
// wrong window get the same false, so the caller cannot tell the reasons apart.
bool is_permitted(std::string_view nome, std::string_view finestra, std::string_view origine) {
  // The comparison is exact, unlike is_own_origin, which accepts a path, query or fragment after
  // the origin. The caller has to pass the bare origin, not the address of the page, or every
  // command is refused.
  if (origine != kOrigine) return false;
  const auto voce = std::ranges::lower_bound(kTabella, nome, {}, &Voce::nome);
  // lower_bound gives the first row whose name is not less than the one asked for, which need not
  // be the same name: "desktop_chiam" lands on "desktop_chiama" and must be refused here. The end
  // test comes first, because a name sorting after the whole table has no row to read.
  if (voce == kTabella.end() || voce->nome != nome) return false;
  // Each bit opens only its own label pattern. A row with Chiamata alone holds 2, and 2 & 1 is 0,
  // so the window "principale" is refused; a row with Entrambe holds 3 and passes from either
  // kind. The first pattern has no star and so asks for that exact label, while the second takes
  // any label that begins with "chiamata-".
  return ((voce->finestre & Principale) != 0 && glob_match("principale", finestra)) ||
         ((voce->finestre & Chiamata) != 0 && glob_match("chiamata-*", finestra));
}

// Counts rows, not pairs of command and window: a command open to both kinds of window counts
// once.
std::size_t permitted_names() { return kTabella.size(); }

}  // namespace qv::desktop::guscio
