/*
 * Pins down what the client's errors say: for each code its name, the sentence shown to the user
 * and the list of parameters. A table lists the expected results by the code's numeric value, and
 * the first test walks it, building each error at run time through with_fields from generic Campo
 * values. The later tests mostly use errore<Codice>, which takes the fields as plain typed
 * arguments, and look at what the table can't show: refused fields, codes that change with a
 * field's value, accessors tied to one code, and the label put in place of an address. The table
 * is the only state the tests share, and it is constant, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::client {
namespace {

// The one expected text that isn't a plain literal: its end comes from maker_contact(), so a
// changed contact doesn't break the test, while the words before it stay fixed. It is set up
// before any test runs, and the table copies it on the first call to attesi(); calling attesi()
// from an initializer that runs earlier than this one would read a string not yet built.
const std::string kTestoSospeso = "questo account e sospeso: scrivi a " + std::string(maker_contact());

// One row of the table: the fields to build an error from and what must come out of it. The row
// doesn't say which Codice it belongs to, because its position does.
struct Atteso {
  // A view, so it has to point at something that outlives the table; the rows use string literals.
  // It is compared with both codice_name and error_code, so a row's sample fields must be ones
  // that leave the code unchanged.
  std::string_view codice;
  // Handed to with_fields as they are, so their number, order and types must be those the code
  // declares. Every integer is written as a 64-bit Campo, even where the error keeps a narrower
  // one: the 2 of custode_non_risponde ends up in 8 bits.
  std::vector<Campo> campi;
  // The whole sentence, compared byte for byte, accents and apostrophes included. It owns its
  // characters because one row takes its text from a string joined at run time.
  std::string testo;
  // What error_params gives, with numbers as decimal text. It isn't simply a copy of the fields:
  // key_transparency has "uno" in its sentence but no parameters, and invito_rifiutato gives its
  // string but not its flag. An empty list here is therefore a checked result, even in a row that
  // has fields.
  std::vector<std::string> parametri;
};

// Every error in its fixed order, built with sample fields: texts "uno", "due", "tre" and
// names "Mario" in turn; 64-bit numbers 4096, 12, 65536 in turn; 8-bit 2, 16-bit 500,
// 32-bit 7; flags false.
const std::vector<Atteso>& attesi() {
  // Built once, on the first call, and shared by reference afterwards, so calling attesi() inside
  // a loop costs nothing. The order of the rows is part of the data: row 0 is checked against the
  // code with value 0, and "rete", the fifteenth row, against value 14. A new code needs its row
  // at the same position as its enumerator; a row put elsewhere shifts those after it, and their
  // names stop matching.
  static const std::vector<Atteso> righe = {
    {"segnalazione_con_contenuti", {}, "le segnalazioni accettano solo spam, senza testo o messaggi", {}},
    {"recovery_pending", {}, "riprendi e conserva la carta di recupero gia in corso", {}},
    {"recovery_changed", {}, "il recupero e cambiato: rileggi lo stato prima di continuare", {}},
    {"recovery_da_rinnovare", {}, "il recupero risulta attivo con una carta che questo profilo non ha piu: va rinnovato", {}},
    {"magazzino", {Campo(store::StoreError::cannot_open())}, "impossibile aprire il magazzino: chiave errata o dati alterati", {}},
    {"magazzino_piu_nuovo", {}, "il magazzino viene da una versione piu nuova di questa", {}},
    {"magazzino_non_si_apre", {}, "il magazzino non si apre: chiave sbagliata o file alterato", {}},
    {"magazzino_guasto", {Campo(store::StoreError::damaged("x.qvdb e' guasto"))}, "il magazzino locale x.qvdb e' guasto", {}},
    {"bloccato", {Campo(std::string("uno"))}, "«uno» e bloccata: sbloccala per scriverle", {"uno"}},
    {"contatto_reciso", {Campo(std::string("uno"))}, "hai reciso «uno»: ripristinala o riapri il contatto prima", {"uno"}},
    {"pausa_mia", {Campo(std::string("uno"))}, "hai messo la conversazione con «uno» in pausa: riprendila per scrivere", {"uno"}},
    {"pausa_sua", {Campo(std::string("uno"))}, "«uno» ha messo la conversazione in pausa: potrai scrivere alla ripresa", {"uno"}},
    {"richiesta_da_accettare", {Campo(std::string("uno"))}, "«uno» ti ha scritto per primo: accetta la richiesta per rispondere", {"uno"}},
    {"protocollo", {Campo(protocol::ProtocolError(protocol::ProtocolError::Kind::UntrustedPreKey))}, "bundle di prekey non fidato", {}},
    {"rete", {Campo(std::string("uno"))}, "non si raggiunge il server: controlla la connessione. (uno)", {"uno"}},
    {"server_sul_filo", {Campo(std::string("uno"))}, "il server ha rifiutato una richiesta: uno", {"uno"}},
    {"casella_piena", {}, "la casella di chi doveva ricevere è piena: il messaggio non è stato accettato", {}},
    {"dispositivo_revocato", {}, "il server non riconosce più questo dispositivo: può essere stato revocato", {}},
    {"consegna_parziale", {Campo(std::uint64_t{4096})}, "il messaggio non è arrivato su 4096 dei suoi dispositivi", {"4096"}},
    {"copia_ai_miei_dispositivi", {}, "questo messaggio non è arrivato sui tuoi altri dispositivi", {}},
    {"coda_non_consegnata", {Campo(std::string("uno"))}, "un messaggio in coda non è stato consegnato: uno", {"uno"}},
    {"connessione_caduta", {Campo(std::uint64_t{4096})}, "la connessione è caduta: 4096 messaggi restano in coda e ripartono appena torna", {"4096"}},
    {"richiesta_gruppo_non_accolta", {}, "una richiesta di entrare in un gruppo non si è potuta accogliere", {}},
    {"cronologia_non_arrivata", {}, "la cronologia mandata da un tuo altro dispositivo non è arrivata", {}},
    {"contatto_sync_non_registrato", {}, "una copia da un tuo altro dispositivo è in cronologia, ma il contatto no", {}},
    {"dispositivi_lasciati_fuori", {Campo(std::string("uno"))}, "dei dispositivi sono rimasti fuori dal gruppo: uno", {"uno"}},
    {"azione_di_gruppo_sconosciuta", {}, "in un gruppo è arrivata un'azione che questa versione non conosce", {}},
    {"cronologia_di_un_altro_account", {}, "è arrivata una cronologia da un account che non è il tuo: scartata", {}},
    {"copia_di_un_altro_account", {}, "è arrivata una copia da un account che non è il tuo: scartata", {}},
    {"server", {Campo(std::uint64_t{500}), Campo(std::string("uno"))}, "il server ha risposto 500: uno", {"500", "uno"}},
    {"tetto_dei_dettati", {Campo(std::string("uno"))}, "gli inviti dettati aperti sono gia quanti ne puo avere l'account: il server ha risposto «uno»", {"uno"}},
    {"username_in_uso", {Campo(std::string("uno"))}, "il nome utente e gia in uso: il server ha risposto «uno»", {"uno"}},
    {"username_riservato", {Campo(std::string("uno"))}, "il nome utente e riservato: il server ha risposto «uno»", {"uno"}},
    {"autenticazione_non_riuscita", {}, "il collegamento al server non si e aperto", {}},
    {"collegamento_caduto", {}, "il collegamento al server e caduto", {}},
    {"orologio_indietro", {Campo(std::uint64_t{4096})}, "l'orologio di questo dispositivo risulta indietro di 4096 ore rispetto a chi attesta, e percio ogni attestazione risulta datata nel futuro", {"4096"}},
    {"key_transparency", {Campo(std::string("uno"))}, "verifica di key transparency fallita: uno", {}},
    {"vista_divisa_stessa_dimensione", {Campo(std::string("uno")), Campo(std::uint64_t{4096})}, "«uno» ha verificato per il log, alla stessa dimensione di 4096 voci, una radice diversa dalla nostra. Un log ne ha una sola: due sono due storie, cioe una vista divisa. Gli invii sono bloccati.", {"uno", "4096"}},
    {"vista_divisa_due_radici", {Campo(std::string("uno"))}, "il server ha servito due radici diverse per la stessa dimensione mentre si verificava la vista di «uno». Un log ne ha una sola. Gli invii sono bloccati.", {"uno"}},
    {"vista_divisa_storie_diverse", {Campo(std::string("uno")), Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "«uno» ha verificato una radice del log (4096 voci) che non si riesce a mettere nella stessa storia della nostra (12 voci). Due storie incompatibili sono la prova di una vista divisa. Gli invii sono bloccati.", {"uno", "4096", "12"}},
    {"custode_non_risponde", {Campo(std::uint64_t{2}), Campo(std::string("uno"))}, "il custode 2 non risponde: il recupero non e possibile in questo momento. Nessun tentativo e stato speso, riprova piu tardi. (uno)", {"2", "uno"}},
    {"tentativi_finiti", {Campo(std::uint64_t{2})}, "Tentativi finiti per ora: ne torna uno ogni ora, presso il custode 2. Non e la frase a essere sbagliata. Non hai rotto niente e non hai perso niente: il conto dei tentativi risale da solo. Non serve reinstallare l'app ne cambiare telefono, non cambierebbe niente. Torna qui fra un'ora, con il foglio in mano", {"2"}},
    {"chiave_non_apre", {Campo(std::uint64_t{7})}, "Non e rientrato. Puo essere il codice o possono essere le parole, e non possiamo dirti quale: nessuno qui ha visto la tua chiave. Controlla il foglio carattere per carattere, le parole sono senza accenti, e riprova. Ti restano 7 tentativi", {"7"}},
    {"codice_non_risulta", {}, "Questo codice non risulta. Se l'hai copiato a mano, guarda i caratteri che si somigliano. Se hai il tuo nome utente ma non il codice, non possiamo aiutarti: il codice e l'unico modo di trovare il tuo deposito, e non l'abbiamo legato al tuo nome di proposito, cosi nessun altro puo cercare te", {}},
    {"rientro_da_ripresentare", {Campo(std::string("uno"))}, "Il rientro non e arrivato in fondo, e per sicurezza va ripetuto: ripresenta il foglio (uno)", {}},
    {"svuotamento_non_riuscito", {Campo(std::string("uno"))}, "Questo dispositivo non e riuscito a cancellare i dati del rientro non riuscito, e per sicurezza resta scollegato (uno)", {}},
    {"codice_malformato", {}, "Il codice di rientro ha sedici caratteri in quattro gruppi di quattro, lettere e cifre: questo non ha quella forma. Guarda il foglio e ricopialo", {}},
    {"iscrizione_da_rifare", {Campo(std::uint64_t{2})}, "il custode 2 non conosce questa iscrizione al recupero: va rifatta da un dispositivo che funziona", {"2"}},
    {"registro_ripartito", {Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "il server dichiara 4096 voci del registro, ma ne avevamo gia verificate 12: puo essere un registro ripartito o una storia riscritta", {"4096", "12"}},
    {"elenco_dispositivi", {Campo(std::string("uno"))}, "elenco dei dispositivi non attendibile: uno", {}},
    {"handshake_non_confermato", {}, "l'handshake si e concluso ma la chiave che ne esce non apre il messaggio: il materiale che abbiamo sotto quella prekey non e quello che il mittente ha usato", {}},
    {"sessione_non_adottata", {}, "due sessioni aperte nello stesso istante, e questa e quella scartata: il canale resta quello aperto da noi, e il messaggio va rimandato di la", {}},
    {"policy", {Campo(std::string("uno"))}, "policy del tenant non attendibile: uno", {}},
    {"gruppo", {Campo(std::string("uno"))}, "errore di gruppo: uno", {}},
    {"non_connesso", {}, "non connesso", {}},
    {"non_registrato", {}, "nessuna identita: registrarsi prima", {}},
    {"contatto_sconosciuto", {Campo(std::string("Mario"))}, "contatto sconosciuto: Mario", {"Mario"}},
    {"invito_non_confermato_rifiutato", {}, "il gruppo e' rifiutato, ma chi ha mandato l'invito non si e' potuto confermare e non si blocca", {}},
    {"rinascondere_codice_nuovo", {}, "per nascondere di nuovo questa chat serve un codice nuovo", {}},
    {"protocollo_diverso", {Campo(std::string("uno")), Campo(std::string("due"))}, "il server parla uno, questo programma due: uno dei due va aggiornato", {"uno", "due"}},
    {"backup_passphrase_non_apre", {}, "la passphrase non apre questo archivio", {}},
    {"backup_non_e_un_artefatto", {}, "il file scelto non e un archivio di Morvane", {}},
    {"archivio_troncato", {}, "questo archivio e arrivato a meta", {}},
    {"backup_versione_piu_nuova", {}, "archivio scritto da una versione piu nuova di questa", {}},
    {"disco_pieno", {}, "non c'e piu spazio su questo dispositivo", {}},
    {"nome_travestito", {Campo(std::string("uno"))}, "il nome «uno» si traveste da un altro", {"uno"}},
    {"allegato_troppo_grande", {Campo(std::string("uno")), Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "«uno» pesa 4096 byte e il massimo e 12", {}},
    {"da_mandare_troppo_grande", {Campo(std::string("uno")), Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "uno pesa 4096 byte e il massimo e 12", {}},
    {"link_invito_incompleto", {}, "il link d'invito e troncato o alterato", {}},
    {"registrazione_in_coda", {Campo(std::uint64_t{4096})}, "troppe registrazioni dalla stessa rete: riprovo fra 4096 secondi", {"4096"}},
    {"link_invito_piu_nuovo", {}, "il link d'invito viene da una versione piu nuova", {}},
    {"link_invito_rovinato", {}, "questo link non e piu quello che era stato scritto", {}},
    {"quota_allegati_esaurita", {}, "la quota di allegati dell'account e esaurita", {}},
    {"troppi_allegati_aperti", {}, "troppi allegati aperti insieme su questo account", {}},
    {"server_senza_spazio", {}, "il server non ha piu spazio per gli allegati", {}},
    {"gruppo_troppo_grande", {Campo(std::string("uno")), Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "uno peserebbe 4096 byte e il server ne consegna al massimo 12", {}},
    {"gruppo_senza_nome", {}, "un gruppo senza nome non si ritrova nell'elenco", {}},
    {"uscita_non_annunciata", {}, "l'annuncio d'uscita non e arrivato a nessun membro: il gruppo resta", {}},
    {"gruppo_da_riammettere", {}, "questo telefono e stato ripristinato da un backup e non e ancora rientrato nel gruppo", {}},
    {"gruppo_dal_collegamento", {}, "questo dispositivo e stato collegato da poco e non e ancora entrato nel gruppo", {}},
    {"rientro_non_confermato", {}, "un invito per questo gruppo non corrispondeva al gruppo vero, ed e stato scartato", {}},
    {"foglia_non_rifatta", {}, "quel telefono non ha ancora rifatto le proprie chiavi: deve aprire Morvane connesso", {}},
    {"sostituzione_solo_amministratore", {}, "solo chi amministra il gruppo puo rimettere dentro un'altra persona", {}},
    {"link_solo_amministratori", {}, "solo chi amministra il gruppo puo mandarne il link", {}},
    {"aggiungono_solo_amministratori", {}, "in questo gruppo aggiunge persone solo chi lo amministra", {}},
    {"raccolta_sticker_piena", {Campo(std::uint64_t{4096})}, "la raccolta di sticker e piena: il massimo e 4096", {"4096"}},
    {"allegato_cambiato_mentre_partiva", {Campo(std::string("uno")), Campo(std::uint64_t{4096})}, "«uno» misurava 4096 byte alla scelta, e alla lettura non li ha piu", {}},
    {"annullato", {}, "il caricamento e stato annullato", {}},
    {"caricato_sconosciuto", {}, "l'allegato non e pronto per questa conversazione: va caricato di nuovo", {}},
    {"vista_finita", {}, "questa foto a vista limitata non si apre piu da qui", {}},
    {"spunta_solo_col_numero", {}, "la spunta «verificato» si mette solo confrontando il numero di sicurezza", {}},
    {"backup_senza_le_chiavi", {Campo(std::string("uno"))}, "questo archivio ha scopo «uno»: conserva la cronologia e non le chiavi private", {}},
    {"username_lunghezza", {Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "lo username va da 4096 a 12 caratteri", {"4096", "12"}},
    {"username_caratteri", {}, "lo username ha un carattere non ammesso", {}},
    {"username_prima_lettera", {}, "lo username non comincia con una lettera", {}},
    {"username_punti", {}, "lo username ha punti consecutivi o finali", {}},
    {"nome_vuoto", {}, "il nome scelto non contiene nessuna lettera", {}},
    {"foto_non_valida", {}, "la foto scelta non si legge", {}},
    {"foto_troppi_cambi", {}, "troppe foto del profilo nuove oggi", {}},
    {"messaggio_vuoto", {}, "un messaggio senza niente da mostrare non parte", {}},
    {"backup", {Campo(std::string("uno"))}, "errore di backup: uno", {}},
    {"invito_rifiutato", {Campo(std::string("uno")), Campo(false)}, "uno", {"uno"}},
    {"invito_esaurito_dettato", {}, "queste nove cifre le ha gia usate qualcun altro, e non sei tu: chi te le ha dettate ha in rubrica quella persona. Diglielo a voce adesso, cosi la toglie, e fatti dettare un codice nuovo", {}},
    {"invito_scaduto_dettato", {Campo(std::uint64_t{4096})}, "queste nove cifre sono scadute: valgono 4096 minuti. Fattene dettare nove nuove", {"4096"}},
    {"invito_reciso_dettato", {}, "queste nove cifre non aprono niente: controlla di averle scritte tutte e nove, nell'ordine in cui te le hanno dette. Se non va, fattene dettare nove nuove", {}},
    {"invito_esaurito_collegamento", {}, "questo codice e gia stato usato da un altro dispositivo. Se non sei stato tu, quel dispositivo e dentro l'account adesso: apri l'elenco dei dispositivi dal telefono che hai gia, togli quello di troppo, e fai un codice nuovo", {}},
    {"invito_scaduto_collegamento", {}, "questo codice e scaduto: fanne uno nuovo dal dispositivo che hai gia", {}},
    {"invito_reciso_collegamento", {}, "questo codice non e piu valido: fanne uno nuovo dal dispositivo che hai gia", {}},
    {"collegamento_di_prima", {}, "questo codice di collegamento viene da una versione precedente di Morvane, che ci metteva dentro le chiavi del dispositivo nuovo, e non si usa piu: aggiorna Morvane su tutti e due i dispositivi e rifai il collegamento", {}},
    {"collegamento_di_dopo", {}, "questo codice di collegamento viene da una versione piu nuova di Morvane: aggiorna Morvane su questo dispositivo, poi inquadralo di nuovo", {}},
    {"collegamento_occupato", {}, "a questo codice ha gia risposto un altro account, prima di te: il dispositivo che lo mostrava puo essere entrato li. Su quel dispositivo togli Morvane da «Dispositivi» e inquadra il codice nuovo che compare", {}},
    {"collegamento_scaduto", {}, "il codice di collegamento e scaduto: ne serve uno nuovo dal dispositivo da collegare", {}},
    {"collegamento_illeggibile", {}, "questo codice di collegamento non si legge: inquadra di nuovo quello che mostra il dispositivo nuovo", {}},
    {"profilo_non_vuoto", {}, "su questo dispositivo c'e gia un account: il collegamento si fa su un dispositivo vuoto", {}},
    {"dispositivo_con_la_chiave", {}, "questo dispositivo ha la chiave del tuo account, e toglierlo da qui la perderebbe: per chiudere l'account usa «Cancella l'account»", {}},
    {"rientro_da_concludere", {}, "il rientro su questo telefono non e ancora concluso: serve la rete, e si riprova da solo", {}},
    {"backup_di_un_dispositivo_staccato", {}, "questo backup e di un dispositivo che e stato staccato dall'account: per rientrare usa il foglio di recupero", {}},
    {"solo_dal_titolare", {}, "solo il telefono principale puo disattivare un dispositivo", {}},
    {"account_sospeso", {}, kTestoSospeso, {}},
    {"passaggio_in_corso", {}, "passaggio a un telefono nuovo in corso", {}},
    {"dispositivo_superato", {}, "Morvane è attivo su un altro telefono: questo non riceve più messaggi", {}},
    {"destinatario_sospeso", {}, "questo account e sospeso: il messaggio non gli arriva", {}},
    {"copie_senza_spazio", {}, "il server non ha piu spazio per le rubriche: la tua resta com'era, riprova piu avanti", {}},
    {"backup_non_titolare", {}, "il backup lo fa e lo apre il telefono che tiene la chiave dell'account, non un dispositivo collegato", {}},
    {"backup_non_si_apre", {}, "questo backup non si apre con la chiave di questo account", {}},
    {"backup_di_un_altro_account", {}, "questo backup e di un altro account", {}},
    {"backup_spazio_insufficiente", {Campo(std::uint64_t{4096}), Campo(std::uint64_t{12})}, "sul telefono servono 4096 byte liberi per il backup, ce ne sono 12", {}},
    {"backup_piano_scaduto", {}, "questo giro del backup non e piu quello in corso", {}},
    {"backup_nome_fuori_piano", {}, "questo file non e un passo del piano del backup", {}},
    {"backup_taglia_diversa", {}, "il file del backup nella cartella non ha la taglia che si e scritta", {}},
    {"backup_non_da_applicare", {}, "non c'e un backup da applicare su questo telefono", {}},
    {"rubrica_oltre_il_tetto", {}, "l'elenco dei contatti e dei gruppi e troppo grande per il server", {}},
    {"rubrica_non_titolare", {}, "la rubrica sul server la scrive e la riprende il telefono che tiene la chiave dell'account, non un dispositivo collegato", {}},
    {"rubrica_non_si_apre", {}, "la rubrica sul server non si apre con la chiave di questo account", {}},
    {"rubrica_spenta", {}, "la rubrica sul server e stata spenta: questo giro si e fermato", {}},
    {"rubrica_stato_illeggibile", {}, "la rubrica sul server c'e ma adesso il server non riesce a leggerla", {}},
    {"rubrica_troppi_aperti", {}, "il server sta gia ricevendo troppi caricamenti di questo account", {}},
    {"invito_esaurito_contatto", {Campo(std::uint64_t{7})}, "questo invito ha gia fatto entrare 7 persone: chiedine uno nuovo a chi te lo ha mandato", {"7"}},
    {"invito_scaduto_contatto", {}, "questo invito e scaduto: chiedine uno nuovo a chi te lo ha mandato", {}},
    {"invito_reciso_contatto", {}, "questo invito non e piu valido: chiedine uno nuovo a chi te lo ha mandato", {}},
    {"invito_e_tuo", {}, "questo invito e tuo", {}},
    {"dettato_nessuna_risposta", {}, "il telefono di chi ha dettato non ha risposto: chiedigli di tenere Morvane aperto e di rileggere le cifre", {}},
    {"dettato_tentativi_esauriti", {}, "troppi tentativi su queste cifre: chiedi all'altra persona di farne comparire nove nuove", {}},
    {"dettato_nessuno_detta", {}, "nessuno sta dettando in questo momento: chiedi all'altra persona di aprire la schermata e di rileggere le cifre", {}},
    {"cifre_non_sono_nove", {}, "servono nove cifre, in tre gruppi da tre: controlla di averle scritte tutte", {}},
    {"cifra_non_torna", {}, "una di queste nove cifre non torna: rileggi ciò che hai scritto, senza chiedere niente all'altra persona", {}},
    {"cifre_da_versione_precedente", {}, "l'altra persona ti sta dettando delle parole, e questa versione di Morvane aspetta nove cifre: chiedile di aggiornare l'applicazione e di fartele leggere di nuovo", {}},
    {"cifre_non_aprono", {}, "queste nove cifre non aprono nessun invito: chiedi all'altra persona di rileggerle", {}},
    {"link_non_valido", {}, "non contiene nessun link di morvane", {}},
    {"gruppo_sconosciuto", {}, "gruppo sconosciuto", {}},
    {"invito_dettato_troppo_lungo", {}, "il nome mostrato e troppo lungo per un invito dettato: accorcialo e riprova", {}},
  };
  return righe;
}

// Goes through the codes by number instead of naming them, so a code added without a row, or a row
// without a code, makes this test fail.
TEST(ClientError, EveryRowHasItsCodeTextAndParameters) {
  // Must stop the test, not just record a failure: the loop below counts up to kNumeroDegliErrori
  // and indexes the table without a bounds check, so a shorter table would be read past its end.
  ASSERT_EQ(attesi().size(), kNumeroDegliErrori);
  for (std::size_t i = 0; i < kNumeroDegliErrori; ++i) {
    const auto& atteso = attesi()[i];
    // The cast relies on the codes being numbered from 0 without gaps. The name check that follows
    // is what proves that this number and this row belong together.
    auto codice = static_cast<Codice>(i);
    // Prints the index and not the expected name, since a mismatch here usually means shifted
    // rows, and the first index that fails shows where the shift begins.
    EXPECT_EQ(codice_name(codice), atteso.codice) << i;
    // The run-time way to build an error: the code is a variable here, so the compiler can't check
    // the fields and with_fields does it, giving an empty result when they don't fit.
    auto e = ClientError::with_fields(codice, atteso.campi);
    // Guards the dereferences below. A row whose fields are refused ends the whole test at that
    // row, so the rows after it go unchecked until it is put right.
    ASSERT_TRUE(e.has_value()) << atteso.codice;
    // Not the same check as codice_name above: that one sees only the code, while error_code sees
    // the whole error and can answer with another name depending on a field. The samples stay on
    // the ordinary side, with status 500 for "server" and false for "invito_rifiutato".
    EXPECT_EQ(error_code(*e), atteso.codice);
    EXPECT_EQ(error_text(*e), atteso.testo) << atteso.codice;
    EXPECT_EQ(error_params(*e), atteso.parametri) << atteso.codice;
  }
}

// Four ways for fields to be wrong, each giving an empty result instead of a half-built error: too
// few, the wrong type, a value out of range and too many.
TEST(ClientError, FieldsThatDoNotMatchTheRowAreRefused) {
  // The same code is accepted in the table with one string, so here only the missing field can be
  // the reason for the refusal.
  EXPECT_FALSE(ClientError::with_fields(Codice::rete, {}));
  // The count is right and the type is not: a number isn't turned into text to fill a string
  // field.
  EXPECT_FALSE(ClientError::with_fields(Codice::rete, {Campo(std::uint64_t{1})}));
  // The first field is kept in 8 bits, whose largest value is 255. 256 is the first number that
  // doesn't fit, and a plain narrowing would turn it into custodian 0 and name the wrong one in
  // the message. The second field is valid, so the refusal can come only from the range; the
  // table's row passes with 2 in the same place.
  EXPECT_FALSE(ClientError::with_fields(Codice::custode_non_risponde, {Campo(std::uint64_t{256}), Campo(std::string("x"))}));
  // A code that has no fields accepts only an empty list; an extra field is refused, not dropped.
  EXPECT_FALSE(ClientError::with_fields(Codice::non_connesso, {Campo(std::string("x"))}));
}

// Two codes report a different name depending on one of their fields. Each case is tested on both
// sides, so that a name that changed for every value would fail as well.
TEST(ClientError, CodeChoicesFollowTheirField) {
  // Status 426 is HTTP's "Upgrade Required". It changes only the name given by error_code: the
  // Codice is still server, and the sentence and the parameters are put together as for any other
  // status, with 426 and "vecchio" in their places.
  auto aggiornamento = errore<Codice::server>(std::uint16_t{426}, "vecchio");
  EXPECT_EQ(error_code(aggiornamento), "aggiornamento_richiesto");
  EXPECT_EQ(error_text(aggiornamento), "il server ha risposto 426: vecchio");
  EXPECT_EQ(error_params(aggiornamento), (std::vector<std::string>{"426", "vecchio"}));
  // The other side of the choice: with 500 the error keeps the plain name "server". Code that
  // looks at error_code for server refusals therefore has two names to expect.
  EXPECT_EQ(error_code(errore<Codice::server>(std::uint16_t{500}, "x")), "server");

  // Here a flag makes the choice: true gives "invito_allarme", false "invito_rifiutato". The flag
  // shows up only in the name. The text is the string field alone, and the parameters hold that
  // string and nothing for the flag, so whoever has only text and parameters can't tell an alarm
  // from a plain refusal.
  auto allarme = errore<Codice::invito_rifiutato>("attento", true);
  EXPECT_EQ(error_code(allarme), "invito_allarme");
  EXPECT_EQ(error_text(allarme), "attento");
  EXPECT_EQ(error_params(allarme), std::vector<std::string>{"attento"});
  EXPECT_EQ(error_code(errore<Codice::invito_rifiutato>("no", false)), "invito_rifiutato");
}

// Uses different values for fields of the same type, so that a swap between them would show.
TEST(ClientError, FieldsKeepTheirOrderInTextAndParameters) {
  // Both fields are 64-bit numbers, and the compiler would accept them in either order. 90 is what
  // the server declares and 120 what was already verified; swapped, the sentence would still read
  // well but tell the opposite story, with a register that has grown instead of shrunk.
  auto ripartito = errore<Codice::registro_ripartito>(std::uint64_t{90}, std::uint64_t{120});
  EXPECT_EQ(error_text(ripartito),
            "il server dichiara 90 voci del registro, ma ne avevamo gia verificate 120: puo essere un registro "
            "ripartito o una storia riscritta");
  EXPECT_EQ(error_params(ripartito), (std::vector<std::string>{"90", "120"}));

  // The custodian's number is a std::uint8_t, a type that C++ streams write as a character.
  // Expecting "3" in the parameters and "custode 3" in the text makes sure it is printed as a
  // number and not as the control character with value 3.
  auto custode = errore<Codice::custode_non_risponde>(std::uint8_t{3}, "tempo scaduto");
  EXPECT_EQ(error_params(custode), (std::vector<std::string>{"3", "tempo scaduto"}));
  // Looks only at the two places where the fields land, the custodian near the start and the cause
  // in brackets at the end; the words between them are already compared in full by the table.
  EXPECT_NE(error_text(custode).find("il custode 3 non risponde"), std::string::npos);
  EXPECT_TRUE(error_text(custode).ends_with("(tempo scaduto)"));

  // Having fields doesn't mean giving parameters: 10 and 2 go into this code's sentence, but
  // error_params leaves them out and the list is empty.
  EXPECT_TRUE(error_params(errore<Codice::backup_spazio_insufficiente>(std::uint64_t{10}, std::uint64_t{2})).empty());
}

// Each accessor reads its own code's field and gives none for every other code, including one
// whose field of the same type stands in the same place.
TEST(ClientError, TypedFieldsAreReadOnlyFromTheirOwnCode) {
  // The samples are chosen to be easy to confuse. rifiuto and altro both carry "occupato", under
  // different codes; altro has a string as its first field, just as rete does; ripartito begins
  // with a number, as rifiuto does with its status. An accessor that went by a field's type or
  // position instead of the code would answer for the wrong error.
  const auto rifiuto = errore<Codice::server>(std::uint16_t{503}, "occupato");
  const auto rete = errore<Codice::rete>("nessuna strada");
  const auto protocollo = errore<Codice::protocollo>(protocol::ProtocolError(protocol::ProtocolError::Kind::MessageTooOld));
  const auto magazzino = errore<Codice::magazzino>(store::StoreError::cannot_open());
  const auto altro = errore<Codice::server_sul_filo>("occupato");
  const auto ripartito = errore<Codice::registro_ripartito>(std::uint64_t{90}, std::uint64_t{120});

  // First the positive half, each accessor on its own code; without it, accessors that always came
  // back empty would pass everything that follows.
  EXPECT_EQ(rifiuto.server_status(), std::optional<std::uint16_t>(503));
  EXPECT_EQ(rifiuto.server_message(), std::optional<std::string_view>("occupato"));
  EXPECT_EQ(rete.network_cause(), std::optional<std::string_view>("nessuna strada"));
  // protocol_error and store_error answer with a pointer, null when the code isn't theirs, so the
  // test has to stop here before the next line reads through it.
  ASSERT_NE(protocollo.protocol_error(), nullptr);
  EXPECT_EQ(protocollo.protocol_error()->kind, protocol::ProtocolError::Kind::MessageTooOld);
  ASSERT_NE(magazzino.store_error(), nullptr);
  EXPECT_EQ(*magazzino.store_error(), store::StoreError::cannot_open());

  // Every sample but rifiuto, the only one built with Codice::server. altro matters most for
  // server_message: its text is the same "occupato", yet it must give none.
  for (const auto* e : {&rete, &protocollo, &magazzino, &altro, &ripartito}) {
    // The checks in this loop are the same for five errors, so the trace adds the code to a
    // failure; otherwise the report would not say which error it came from.
    SCOPED_TRACE(error_code(*e));
    EXPECT_EQ(e->server_status(), std::nullopt);
    EXPECT_EQ(e->server_message(), std::nullopt);
    // http_status gives a plain number, not an optional, and 0 stands for "no HTTP answer".
    // Callers have to test for 0 before they treat the result as a status.
    EXPECT_EQ(http_status(*e), 0);
  }
  // altro is the hard case: its only field is a string in the same place as rete's cause. rifiuto
  // has a string too, but as its second field.
  for (const auto* e : {&rifiuto, &altro}) EXPECT_EQ(e->network_cause(), std::nullopt);
  // These two lists leave out the code that owns the field and include the other one that carries
  // an error object, so a store error is never handed out as a protocol error, nor the other way
  // round.
  for (const auto* e : {&rifiuto, &rete, &magazzino}) EXPECT_EQ(e->protocol_error(), nullptr);
  for (const auto* e : {&rifiuto, &rete, &protocollo}) EXPECT_EQ(e->store_error(), nullptr);
}

// The field holds either a name or an address written as text. The table covers the first case,
// where "Mario" is shown unchanged; here the text is an address, and a label for the person takes
// its place.
TEST(ClientError, AnUnknownContactIsShownAsThePeerLabel) {
  protocol::IdentityAddress address{protocol::RealmId::public_realm(), *Uuid::parse("0b5c6f3e-1f7a-4c2d-9e8b-2a1d3c4b5e6f")};
  // The address goes in through address_to_text, so the error stores only a string, and the
  // address has to be recognised from that text when the error is shown.
  auto e = errore<Codice::contatto_sconosciuto>(protocol::address_to_text(address));
  // The tag is computed from the same address and not written out, so the test fixes the form of
  // the label, "Sconosciuto · " and then the tag, without depending on how tags are made.
  auto shown = "Sconosciuto · " + protocol::placeholder_tag_for_address(address);
  EXPECT_EQ(error_text(e), "contatto sconosciuto: " + shown);
  // The parameters need the same replacement as the sentence: a screen that builds its own wording
  // from them would otherwise show the raw address.
  EXPECT_EQ(error_params(e), std::vector<std::string>{shown});
}

}  // namespace
}  // namespace qv::client
