#include "qv/regole/testo/motivi.hpp"

#include <algorithm>

#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::regole {

const std::array<CodiceDiErrore, 145> CODICI_DI_ERRORE = {{
    {"rete", 1, Trattamento::AlDiario},
    {"non_connesso", 0, Trattamento::Nessuno},
    {"server", 2, Trattamento::AlDiario},
    {"aggiornamento_richiesto", 2, Trattamento::AlDiario},
    {"segnalazione_con_contenuti", 0, Trattamento::Nessuno},
    {"tetto_dei_dettati", 1, Trattamento::AlDiario},
    {"username_in_uso", 1, Trattamento::AlDiario},
    {"username_riservato", 1, Trattamento::AlDiario},
    {"server_sul_filo", 1, Trattamento::AlDiario},
    {"casella_piena", 0, Trattamento::Nessuno},
    {"dispositivo_revocato", 0, Trattamento::Nessuno},
    {"consegna_parziale", 1, Trattamento::Nessuno},
    {"copia_ai_miei_dispositivi", 0, Trattamento::Nessuno},
    {"coda_non_consegnata", 1, Trattamento::AlDiario},
    {"connessione_caduta", 1, Trattamento::Nessuno},
    {"richiesta_gruppo_non_accolta", 0, Trattamento::Nessuno},
    {"cronologia_non_arrivata", 0, Trattamento::Nessuno},
    {"contatto_sync_non_registrato", 0, Trattamento::Nessuno},
    {"dispositivi_lasciati_fuori", 1, Trattamento::AlDiario},
    {"azione_di_gruppo_sconosciuta", 0, Trattamento::Nessuno},
    {"cronologia_di_un_altro_account", 0, Trattamento::Nessuno},
    {"copia_di_un_altro_account", 0, Trattamento::Nessuno},
    {"bloccato", 1, Trattamento::NominaUnaPersona},
    {"contatto_reciso", 1, Trattamento::NominaUnaPersona},
    {"pausa_mia", 1, Trattamento::NominaUnaPersona},
    {"pausa_sua", 1, Trattamento::NominaUnaPersona},
    {"contatto_sconosciuto", 1, Trattamento::NominaUnaPersona},
    {"rinascondere_codice_nuovo", 0, Trattamento::Nessuno},
    {"invito_non_confermato_rifiutato", 0, Trattamento::Nessuno},
    {"richiesta_da_accettare", 1, Trattamento::NominaUnaPersona},
    {"chiave_non_apre", 1, Trattamento::Nessuno},
    {"recovery_pending", 0, Trattamento::Nessuno},
    {"recovery_changed", 0, Trattamento::Nessuno},
    {"recovery_da_rinnovare", 0, Trattamento::Nessuno},
    {"codice_non_risulta", 0, Trattamento::Nessuno},
    {"codice_malformato", 0, Trattamento::Nessuno},
    {"tentativi_finiti", 1, Trattamento::AlDiario},
    {"custode_non_risponde", 2, Trattamento::AlDiario},
    {"iscrizione_da_rifare", 1, Trattamento::AlDiario},
    {"non_registrato", 0, Trattamento::Nessuno},
    {"protocollo_diverso", 2, Trattamento::AlDiario},
    {"registro_ripartito", 2, Trattamento::AlDiario},
    {"autenticazione_non_riuscita", 0, Trattamento::Nessuno},
    {"collegamento_caduto", 0, Trattamento::Nessuno},
    {"orologio_indietro", 1, Trattamento::Nessuno},
    {"backup_passphrase_non_apre", 0, Trattamento::Nessuno},
    {"backup_non_e_un_artefatto", 0, Trattamento::Nessuno},
    {"archivio_troncato", 0, Trattamento::Nessuno},
    {"backup_versione_piu_nuova", 0, Trattamento::Nessuno},
    {"disco_pieno", 0, Trattamento::Nessuno},
    {"nome_travestito", 1, Trattamento::Nessuno},
    {"nome_vuoto", 0, Trattamento::Nessuno},
    {"messaggio_vuoto", 0, Trattamento::Nessuno},
    {"username_lunghezza", 2, Trattamento::Nessuno},
    {"username_caratteri", 0, Trattamento::Nessuno},
    {"username_prima_lettera", 0, Trattamento::Nessuno},
    {"username_punti", 0, Trattamento::Nessuno},
    {"magazzino_piu_nuovo", 0, Trattamento::Nessuno},
    {"magazzino_non_si_apre", 0, Trattamento::Nessuno},
    {"gruppo_senza_nome", 0, Trattamento::Nessuno},
    {"gruppo_troppo_grande", 0, Trattamento::Nessuno},
    {"allegato_troppo_grande", 0, Trattamento::Nessuno},
    {"da_mandare_troppo_grande", 0, Trattamento::Nessuno},
    {"link_invito_incompleto", 0, Trattamento::Nessuno},
    {"link_solo_amministratori", 0, Trattamento::Nessuno},
    {"registrazione_in_coda", 1, Trattamento::AlDiario},
    {"link_invito_piu_nuovo", 0, Trattamento::Nessuno},
    {"link_invito_rovinato", 0, Trattamento::Nessuno},
    {"quota_allegati_esaurita", 0, Trattamento::Nessuno},
    {"troppi_allegati_aperti", 0, Trattamento::Nessuno},
    {"server_senza_spazio", 0, Trattamento::Nessuno},
    {"uscita_non_annunciata", 0, Trattamento::Nessuno},
    {"gruppo_da_riammettere", 0, Trattamento::Nessuno},
    {"gruppo_dal_collegamento", 0, Trattamento::Nessuno},
    {"rientro_non_confermato", 0, Trattamento::Nessuno},
    {"foglia_non_rifatta", 0, Trattamento::Nessuno},
    {"sostituzione_solo_amministratore", 0, Trattamento::Nessuno},
    {"aggiungono_solo_amministratori", 0, Trattamento::Nessuno},
    {"raccolta_sticker_piena", 1, Trattamento::Nessuno},
    {"allegato_cambiato_mentre_partiva", 0, Trattamento::Nessuno},
    {"backup_senza_le_chiavi", 0, Trattamento::Nessuno},
    {"invito_esaurito_dettato", 0, Trattamento::Nessuno},
    {"invito_scaduto_dettato", 1, Trattamento::Nessuno},
    {"invito_reciso_dettato", 0, Trattamento::Nessuno},
    {"invito_esaurito_collegamento", 0, Trattamento::Nessuno},
    {"invito_scaduto_collegamento", 0, Trattamento::Nessuno},
    {"invito_reciso_collegamento", 0, Trattamento::Nessuno},
    {"collegamento_di_prima", 0, Trattamento::Nessuno},
    {"collegamento_di_dopo", 0, Trattamento::Nessuno},
    {"collegamento_occupato", 0, Trattamento::Nessuno},
    {"collegamento_scaduto", 0, Trattamento::Nessuno},
    {"collegamento_illeggibile", 0, Trattamento::Nessuno},
    {"profilo_non_vuoto", 0, Trattamento::Nessuno},
    {"dispositivo_con_la_chiave", 0, Trattamento::Nessuno},
    {"rientro_da_concludere", 0, Trattamento::Nessuno},
    {"rientro_da_ripresentare", 0, Trattamento::Nessuno},
    {"svuotamento_non_riuscito", 0, Trattamento::Nessuno},
    {"backup_di_un_dispositivo_staccato", 0, Trattamento::Nessuno},
    {"solo_dal_titolare", 0, Trattamento::Nessuno},
    {"account_sospeso", 0, Trattamento::Nessuno},
    {"destinatario_sospeso", 0, Trattamento::Nessuno},
    {"passaggio_in_corso", 0, Trattamento::Nessuno},
    {"dispositivo_superato", 0, Trattamento::Nessuno},
    {"copie_senza_spazio", 0, Trattamento::Nessuno},
    {"backup_non_titolare", 0, Trattamento::Nessuno},
    {"backup_non_si_apre", 0, Trattamento::Nessuno},
    {"backup_di_un_altro_account", 0, Trattamento::Nessuno},
    {"backup_spazio_insufficiente", 0, Trattamento::Nessuno},
    {"backup_piano_scaduto", 0, Trattamento::Nessuno},
    {"backup_nome_fuori_piano", 0, Trattamento::Nessuno},
    {"backup_taglia_diversa", 0, Trattamento::Nessuno},
    {"backup_non_da_applicare", 0, Trattamento::Nessuno},
    {"rubrica_oltre_il_tetto", 0, Trattamento::Nessuno},
    {"rubrica_non_titolare", 0, Trattamento::Nessuno},
    {"rubrica_non_si_apre", 0, Trattamento::Nessuno},
    {"rubrica_spenta", 0, Trattamento::Nessuno},
    {"rubrica_stato_illeggibile", 0, Trattamento::Nessuno},
    {"rubrica_troppi_aperti", 0, Trattamento::Nessuno},
    {"invito_esaurito_contatto", 1, Trattamento::Nessuno},
    {"invito_scaduto_contatto", 0, Trattamento::Nessuno},
    {"invito_reciso_contatto", 0, Trattamento::Nessuno},
    {"invito_e_tuo", 0, Trattamento::Nessuno},
    {"dettato_nessuna_risposta", 0, Trattamento::Nessuno},
    {"dettato_tentativi_esauriti", 0, Trattamento::Nessuno},
    {"dettato_nessuno_detta", 0, Trattamento::Nessuno},
    {"key_transparency", 0, Trattamento::Nessuno},
    {"vista_divisa_stessa_dimensione", 2, Trattamento::Allarme},
    {"vista_divisa_due_radici", 1, Trattamento::Allarme},
    {"vista_divisa_storie_diverse", 3, Trattamento::Allarme},
    {"elenco_dispositivi", 0, Trattamento::Nessuno},
    {"policy", 0, Trattamento::Nessuno},
    {"gruppo", 0, Trattamento::Nessuno},
    {"backup", 0, Trattamento::Nessuno},
    {"handshake_non_confermato", 0, Trattamento::Nessuno},
    {"sessione_non_adottata", 0, Trattamento::Nessuno},
    {"magazzino", 0, Trattamento::Nessuno},
    {"protocollo", 0, Trattamento::Nessuno},
    {"link_non_valido", 0, Trattamento::Nessuno},
    {"gruppo_sconosciuto", 0, Trattamento::Nessuno},
    {"cifre_non_sono_nove", 0, Trattamento::Nessuno},
    {"cifra_non_torna", 0, Trattamento::Nessuno},
    {"cifre_da_versione_precedente", 0, Trattamento::Nessuno},
    {"cifre_non_aprono", 0, Trattamento::Nessuno},
    {"foto_non_valida", 0, Trattamento::Nessuno},
    {"foto_troppi_cambi", 0, Trattamento::Nessuno},}};

namespace {

const CodiceDiErrore* row_of(std::string_view code) {
  auto it = std::ranges::find(CODICI_DI_ERRORE, code, &CodiceDiErrore::codice);
  return it == CODICI_DI_ERRORE.end() ? nullptr : &*it;
}

bool treated_as(std::string_view code, Trattamento trattamento) {
  const auto* row = row_of(code);
  return row != nullptr && row->trattamento == trattamento;
}

}  // namespace

bool names_a_person(std::string_view code) { return treated_as(code, Trattamento::NominaUnaPersona); }
bool goes_to_log(std::string_view code) { return treated_as(code, Trattamento::AlDiario); }

std::vector<std::string> reason_details(std::string_view code, const std::vector<std::string>& dettagli,
                                        const std::optional<std::string>& chi, std::string_view sconosciuto) {
  if (dettagli.empty() || !names_a_person(code)) return dettagli;
  auto details = dettagli;
  auto& first = details.front();
  if (chi && !trim_white_space(*chi).empty()) {
    first = *chi;
  } else if (auto tag = placeholder_tag_of_username(first)) {
    first = std::string(sconosciuto).append(" \u00b7 ").append(*tag);
  } else if (first.size() > 5 && first.starts_with("realm:")) {
    first = std::string(sconosciuto);
  }
  return details;
}

std::optional<ReasonSentence> sentence_of_reason(std::string_view code, const std::vector<std::string>& dettagli,
                                                 const std::optional<std::string>& chi, std::string_view sconosciuto) {
  const auto* row = row_of(code);
  if (row == nullptr) return std::nullopt;
  bool al_diario = row->trattamento == Trattamento::AlDiario;
  auto details = al_diario ? std::vector<std::string>{} : reason_details(code, dettagli, chi, sconosciuto);
  ReasonSentence sentence{{}, al_diario, row->trattamento == Trattamento::Allarme};
  for (std::size_t i = 0; i < row->pezzi; ++i) sentence.pezzi.push_back(i < details.size() ? details[i] : std::string{});
  return sentence;
}

}  // namespace qv::regole
