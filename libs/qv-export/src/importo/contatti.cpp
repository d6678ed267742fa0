// Contact frames: a new contact with its conversation settings, a severance where the
// exporting device had one, and for a known contact only what it lacks.

#include "importo/stato.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/contact.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/foto_contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"

namespace qv::esportazione::importo {

namespace {

using protocol::IdentityAddress;

// The comparison runs on a copy with at_ms zeroed and extra emptied, so a record that carries
// nothing but a timestamp equals the default and gives nothing. When some setting differs, the
// untouched parse is returned, with its own at_ms and extra. Absent or unreadable text also gives
// nothing and does not stop the import.
std::optional<protocol::Discrezione> discrezione_from_record(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto d = protocol::json::from_json<protocol::Discrezione>(*text);
  if (!d) return std::nullopt;
  protocol::Discrezione settings = *d;
  settings.at_ms = 0;
  settings.extra.clear();
  if (settings == protocol::Discrezione{}) return std::nullopt;
  return std::move(*d);
}

// Nothing is written to the store here: the pairs pile up in lavoro and import_frames hands them
// over in one call after the last frame.
void collect_discrezione(Lavoro& lavoro, const IdentityAddress& address, const Contact& frame) {
  if (auto d = discrezione_from_record(frame.discrezione)) lavoro.discrezioni.emplace_back(address, std::move(*d));
}

// Each side is handled on its own and can only be switched on: a false flag in the frame leaves
// whatever the store holds. The moment recorded is that of the import.
client::Result<void> niente_schermate_import(Lavoro& lavoro, const IdentityAddress& address, const Contact& frame) {
  const auto at = static_cast<std::int64_t>(lavoro.now_ms);
  if (frame.niente_schermate_mio)
    QV_TRY_VOID(from_store(store::niente_schermate_set(lavoro.store, address, store::DiChi::Mio, true, at)));
  if (frame.niente_schermate_suo)
    QV_TRY_VOID(from_store(store::niente_schermate_set(lavoro.store, address, store::DiChi::Suo, true, at)));
  return {};
}

// Both time arguments receive the archived moment of the severance, not the time of the import.
// The identity is optional because a contact saved just before already carries one.
client::Result<void> apply_severance(Lavoro& lavoro, const IdentityAddress& address, std::uint64_t dal_ms,
                                     const std::optional<protocol::IdentityPublic>& identity) {
  QV_TRY_VOID(from_store(store::recisione_applica(lavoro.store, address, dal_ms, dal_ms, identity)));
  return {};
}

// The identity the account chain or the stored contact vouches for wins over the archive's.
client::Result<void> pin_identity(Lavoro& lavoro, protocol::Contact& contact) {
  QV_TRY(auto head, from_store(store::catena_account_get(lavoro.store, contact.address)));
  // Without an account chain for this address there is nothing to check against, and the contact
  // keeps the identity and the verified flag from the archive.
  if (!head) return {};
  QV_TRY(auto stored, from_store(store::get_contact(lavoro.store, contact.address)));
  QV_TRY(auto chain, from_store(store::catena_account_identita_get(lavoro.store, contact.address)));
  std::optional<protocol::IdentityPublic> trusted = chain;
  // The chain's identity comes first; the stored contact's is used when the chain yields none.
  if (!trusted && stored) trusted = stored->identity;
  if (!trusted || contact.identity == *trusted) return {};
  contact.identity = *trusted;
  // The archive's verified flag belonged to the identity just replaced, so it is dropped. The flag
  // stays true only if the stored contact has this same identity and was verified under it.
  contact.verified = stored && stored->identity == *trusted && stored->verified;
  return {};
}

// A name that is absent, fails cleaning, comes out empty or is a reserved username gives nothing,
// and the contact is imported without a shown name.
std::optional<std::string> visible_name(const std::optional<std::string>& nome) {
  if (!nome) return std::nullopt;
  auto pulito = regole::clean_visible_text(*nome);
  if (!pulito || pulito->empty() || protocol::is_reserved_username(*pulito)) return std::nullopt;
  return pulito;
}

client::Result<void> new_contact(Lavoro& lavoro, const IdentityAddress& address, const Contact& frame) {
  auto identity = protocol::json::from_json<protocol::IdentityPublic>(frame.identity);
  if (!identity) return std::unexpected(backup_error(identity.error().text()));
  protocol::Contact c;
  c.address = address;
  c.username = frame.username;
  c.identity = *identity;
  c.verified = frame.verified;
  c.pinned = frame.pinned;
  c.archived = frame.archived;
  // In a severed frame the block flag is taken from recisa_bloccata_prima, and frame.blocked is
  // ignored. With blocked true and recisa_bloccata_prima false, the contact is saved unblocked and
  // the severance is applied afterwards.
  c.blocked = frame.recisa_dal_ms ? frame.recisa_bloccata_prima : frame.blocked;
  c.muted_until_ms = frame.muted_until_ms;
  c.pausa_fino_ms = frame.pausa_fino_ms;
  c.nome_mostrato = visible_name(frame.nome_mostrato);
  // An archive that does not say whether the name was cut is read by the name itself, before its
  // cleaning drops a blank its cut left at the end.
  if (c.nome_mostrato) c.nome_tagliato = regole::kept_name_cut(*frame.nome_mostrato, frame.nome_tagliato);
  c.profilo_versione = frame.profilo_versione;
  c.soprannome = frame.soprannome;
  c.chiamate = frame.chiamate;
  c.inviti = frame.inviti;
  c.gli_avevo_scritto = frame.scritto;
  c.mi_aveva_scritto = frame.ricevuto;
  c.richiesta = frame.richiesta;
  // A refusal counts only together with a request: rifiutata alone in the frame is saved as false.
  c.rifiutata = frame.richiesta && frame.rifiutata;
  // This must come before the save: it may change the identity and the verified flag in c, and it
  // reads the stored contact, which the save would overwrite.
  QV_TRY_VOID(pin_identity(lavoro, c));
  const auto at = static_cast<std::int64_t>(lavoro.now_ms);
  QV_TRY_VOID(from_store(store::save_contact(lavoro.store, c, at)));
  if (frame.recisa_dal_ms) QV_TRY_VOID(apply_severance(lavoro, address, *frame.recisa_dal_ms, std::nullopt));
  if (frame.scomparsa != 0)
    QV_TRY_VOID(from_store(store::conversation_timer_put(lavoro.store, address, frame.scomparsa, at)));
  QV_TRY_VOID(niente_schermate_import(lavoro, address, frame));
  if (frame.foto_miniatura) {
    // A thumbnail that is not valid hex is skipped and the contact is kept, whereas an error from
    // the store ends the import.
    if (auto jpeg = from_hex(*frame.foto_miniatura)) {
      QV_TRY_VOID(from_store(store::contact_photo_import(lavoro.store, address, frame.foto_versione, *jpeg)));
    }
  }
  collect_discrezione(lavoro, address, frame);
  // Contacts already known and frames that bring only a severance do not reach this count.
  ++lavoro.riepilogo.contatti;
  return {};
}

client::Result<void> known_contact(Lavoro& lavoro, const IdentityAddress& address, const Contact& frame) {
  const auto at = static_cast<std::int64_t>(lavoro.now_ms);
  if (frame.scomparsa != 0) {
    QV_TRY(auto timer, from_store(store::conversation_timer_get(lavoro.store, address)));
    // Zero means no timer is set. A stored timer of 60 stays 60 whatever the frame says, while a
    // stored 0 takes the frame's value.
    if (timer == 0) QV_TRY_VOID(from_store(store::conversation_timer_put(lavoro.store, address, frame.scomparsa, at)));
  }
  QV_TRY(auto stored, from_store(store::get_contact(lavoro.store, address)));
  // The two history flags only go from false to true, and the contact is saved only if one of them
  // really changes.
  if (stored && ((frame.scritto && !stored->gli_avevo_scritto) || (frame.ricevuto && !stored->mi_aveva_scritto))) {
    stored->gli_avevo_scritto = stored->gli_avevo_scritto || frame.scritto;
    stored->mi_aveva_scritto = stored->mi_aveva_scritto || frame.ricevuto;
    QV_TRY_VOID(from_store(store::save_contact(lavoro.store, *stored, at)));
    // The contact is read again after the save, so the comparisons below run against what the
    // store now holds.
    QV_TRY(stored, from_store(store::get_contact(lavoro.store, address)));
  }
  if (stored) {
    store::ConversationPatch patch;
    bool any = false;
    // A block in the archive is added, but an archive without one does not lift a block set on
    // this device.
    if (frame.blocked && !stored->blocked) patch.blocked = any = true;
    if (!stored->chiamate && frame.chiamate) {
      patch.chiamate = frame.chiamate;
      any = true;
    }
    if (!stored->inviti && frame.inviti) {
      patch.inviti = frame.inviti;
      any = true;
    }
    if (!stored->pausa_fino_ms && frame.pausa_fino_ms) {
      patch.pausa_fino_ms = std::optional<std::uint64_t>(frame.pausa_fino_ms);
      any = true;
    }
    // A conversation still waiting as a request here, but no longer one in the archive, is
    // accepted.
    if (stored->richiesta && !frame.richiesta) patch.accetta = any = true;
    // The differences are gathered in one patch and written together; when nothing differs the
    // store is not touched.
    if (any) QV_TRY_VOID(from_store(store::conversation_state_patch(lavoro.store, address, patch, lavoro.now_ms)));
  }
  collect_discrezione(lavoro, address, frame);
  return niente_schermate_import(lavoro, address, frame);
}

}  // namespace

// Severances are settled before the choice between known and new contact. An address the frame
// cannot express properly ends the import with an error.
client::Result<void> import_contact(Lavoro& lavoro, const Contact& frame) {
  QV_TRY(auto address, client::parse_address(frame.address));
  QV_TRY(bool reciso, from_store(store::reciso_exists(lavoro.store, protocol::address_to_text(address))));
  // A severance the store already holds wins over the whole frame: nothing from it is applied, not
  // even its settings.
  if (reciso) return {};
  if (frame.recisa_dal_ms) {
    // The severance is applied alone when the frame marks the contact as destroyed or the store
    // already has the contact. Otherwise the flow falls through, and new_contact saves the contact
    // first and severs it after.
    bool only_severance = frame.recisa_distrutta;
    if (!only_severance) {
      QV_TRY(auto stored, from_store(store::get_contact(lavoro.store, address)));
      only_severance = stored.has_value();
    }
    if (only_severance) {
      // An unreadable identity is tolerated here, since the severance can be applied without one;
      // new_contact refuses the frame in the same case.
      auto identity = protocol::json::from_json<protocol::IdentityPublic>(frame.identity);
      return apply_severance(lavoro, address, *frame.recisa_dal_ms,
                             identity ? std::optional(*identity) : std::nullopt);
    }
  }
  if (lavoro.contatti_noti.contains(frame.address)) return known_contact(lavoro, address, frame);
  return new_contact(lavoro, address, frame);
}

}  // namespace qv::esportazione::importo
