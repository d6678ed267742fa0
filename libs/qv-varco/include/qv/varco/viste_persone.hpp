/*
 * Brings together what the interface is told about people, about this account and about the
 * devices that read its conversations. The records are filled from the client's data, in part by
 * the functions of persone.hpp, and then written as JSON inside a reply. Several of them hold an
 * outcome or an unverified state as ordinary data, so a reply with "ok" does not by itself mean
 * that the thing asked for was done. Instants end in _ms and waits in _s, and the two must not be
 * mixed.
 */
#pragma once
// Contacts, privacy, this account and its devices, as the interface reads them. Every member
// is written (null, []), except the few of the chat list that are left out when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/varco/guaio.hpp"

namespace qv::client {
// Declared without its definition, which is enough for the declarations below. A source that
// creates, copies or destroys a ChatListItem, or a ChatRivelate with its vector of them, must
// include the full type.
struct ConversationSummary;
}

namespace qv::varco {

// One line of the conversation list is the client's summary of the conversation.
using ChatListItem = client::ConversationSummary;

struct SeveredContactItem {
  std::string peer;
  std::optional<std::string> nome_mostrato;
  bool nome_tagliato = false;
  std::optional<std::string> soprannome;
  std::string impronta;
  std::uint64_t dal_ms = 0;
  std::uint64_t scade_ms = 0;
  // A count taken when the record was filled: unlike dal_ms and scade_ms it goes stale as time
  // passes.
  std::uint32_t giorni_rimasti = 0;
};

// How an attempt ended travels in esito, on the success side of the reply; a Guaio is for a
// command that could not give an outcome at all.
struct PassphraseEsito {
  std::string esito;
  std::uint64_t attesa_s = 0;
  std::uint32_t mancano = 0;
  std::uint32_t minimo = 0;
  bool copie_chiuse = false;
};

// Takes no mancano, minimo or copie_chiuse: a caller that has values for them sets them on the
// result.
PassphraseEsito passphrase_esito_with(std::string esito, std::uint64_t attesa_s);

struct MeView {
  std::string address;
  std::string username;
};

// Nothing here ties attivo to mio and suo, so whoever fills the record sets all three.
struct NienteSchermateView {
  bool mio = false;
  bool suo = false;
  bool attivo = false;
};

struct DiscrezioneView {
  bool nascosta = false;
  bool chat_bloccata = false;
  bool ripristinata = false;
  std::optional<std::uint8_t> anteprima;
};

struct StatoFotoView {
  bool c_e = false;
  std::string chi;  // "contatti" or "nessuno"
  std::uint64_t foto_versione = 0;
};

struct ListaView {
  std::string id;
  std::string nome;
  std::vector<std::string> membri;
};

struct DeviceItem {
  std::string id;
  std::string nome;
  std::string nome_come;  // "scelto", "questo" or "primo"
  // The name the device was given in its settings, when it told this one.
  std::optional<std::string> modello;
  std::uint64_t aggiunto_ms = 0;
  std::optional<std::uint64_t> revocato_ms;
  bool questo = false;
  bool persona = false;
};

struct PosizioneView {
  std::optional<std::string> citta;
  std::optional<std::string> regione;
  std::optional<std::string> paese;
};

struct DeviceView {
  std::string id;
  std::string nome;
  std::string nome_come;
  std::optional<std::string> tipo;
  std::optional<std::string> modello;
  bool questo = false;
  bool titolare = false;
  std::uint64_t aggiunto_ms = 0;
  std::optional<std::uint64_t> ultimo_accesso_ms;
  bool in_linea = false;
  // Absence has two levels. With no position at all this is empty; with the country alone known it
  // holds a PosizioneView whose citta and regione are empty.
  std::optional<PosizioneView> posizione;
};

struct SuoiDispositivi {
  std::uint32_t attivi = 0;
  std::vector<std::string> tipi;
};

struct ChiLeggeView {
  std::vector<DeviceView> miei;
  // Empty means that nothing is told of the other side's devices, which differs from a
  // SuoiDispositivi with attivi at 0.
  std::optional<SuoiDispositivi> suoi;
  bool posso_disattivare = false;
  bool mostro_i_tipi = false;
  bool senza_rete = false;
};

struct SaluteElencoView {
  std::uint64_t versione = 0;
  bool elenco_scaduto = false;
  bool congelato = false;
  std::vector<std::string> deleghe_scadute;
  std::vector<std::string> deleghe_da_rinnovare;
  // "da_dire" is not held: the writer derives it from the three above.
};

struct RecisoInvitoView {
  std::string peer;
  bool recuperabile = false;
  // May be empty, which is why peer also stands outside it: the person can be named without the
  // contact's details.
  std::optional<SeveredContactItem> contatto;
  bool da_parte = false;
};

// The flat form of OstacoloSoloPermesso, where motivo names the alternative and the members of the
// other stay empty. Two devices behind give "dispositivi_indietro" with quanti 2, while mancano
// and pronto_dal_ms are empty. The counts have 32 bits here and 64 in the client's record.
struct Ostacolo {
  std::string motivo;  // "dispositivi_indietro" or "migrazione_in_corso"
  std::optional<std::uint32_t> quanti;
  std::optional<std::uint32_t> mancano;
  std::optional<std::int64_t> pronto_dal_ms;
};

// An empty ostacolo means that the way is clear only when verificato is true. After a failed check
// both are at their defaults and acceso alone says something.
struct PermissionOnlySetting {
  bool acceso = false;
  bool verificato = false;
  std::optional<Ostacolo> ostacolo;
};

// Some keys are left out when absent, so a reader must take a missing key as no value.
json::Value chat_list_item_json(const ChatListItem& item);
json::Value severed_contact_item_json(const SeveredContactItem& item);
json::Value passphrase_esito_json(const PassphraseEsito& esito);
json::Value device_item_json(const DeviceItem& item);
json::Value device_view_json(const DeviceView& view);
json::Value chi_legge_view_json(const ChiLeggeView& view);
json::Value salute_elenco_view_json(const SaluteElencoView& view);
json::Value permission_only_setting_json(const PermissionOnlySetting& view);
json::Value me_view_json(const MeView& view);
json::Value niente_schermate_view_json(const NienteSchermateView& view);
json::Value discrezione_view_json(const DiscrezioneView& view);
json::Value stato_foto_view_json(const StatoFotoView& view);
json::Value lista_view_json(const ListaView& view);
json::Value reciso_invito_view_json(const RecisoInvitoView& view);

// Keeps the outcome of the passphrase beside the chats, so that an empty list can be told from an
// attempt that did not succeed.
struct ChatRivelate {
  PassphraseEsito passphrase;
  std::vector<ChatListItem> chat;
};

json::Value reply_json_revealed_chats(Esito<ChatRivelate> esito);
json::Value reply_json_severed_contacts(Esito<std::vector<SeveredContactItem>> esito);
json::Value reply_json_chat_list(Esito<std::vector<ChatListItem>> esito);
json::Value reply_json_passphrase_esito(Esito<PassphraseEsito> esito);
json::Value reply_json_me(Esito<MeView> esito);
json::Value reply_json_niente_schermate(Esito<NienteSchermateView> esito);
json::Value reply_json_discrezione(Esito<DiscrezioneView> esito);
json::Value reply_json_stato_foto(Esito<StatoFotoView> esito);
json::Value reply_json_liste(Esito<std::vector<ListaView>> esito);
json::Value reply_json_device_items(Esito<std::vector<DeviceItem>> esito);
json::Value reply_json_chi_legge(Esito<ChiLeggeView> esito);
json::Value reply_json_salute_elenco(Esito<SaluteElencoView> esito);
// An empty optional is a success that has no severed contact to report.
json::Value reply_json_reciso_dell_invito(Esito<std::optional<RecisoInvitoView>> esito);
json::Value reply_json_solo_permesso(Esito<PermissionOnlySetting> esito);

}  // namespace qv::varco
