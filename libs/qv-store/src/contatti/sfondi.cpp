/*
 * Keeps sfondo values in meta: the user's own under one key, and the shared one as a JSON record
 * with its bytes under a second key. sfondo_comune_apply decides by version and uid whether an
 * announcement replaces the record; for a Foto it leaves da_scaricare set until
 * sfondo_comune_blob_arrived settles it. Record and bytes are separate writes and no transaction
 * is opened here, so a caller that needs both or neither must provide one.
 */
#include "qv/store/contatti/sfondi.hpp"

#include <algorithm>

#include "qv/protocol/json.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::store {

namespace {

using protocol::SfondoComuneSalvato;

// The prefix is also listed in kConversationMetaPrefixes of recisi.cpp; renaming it only here
// would leave the record behind when the conversation is destroyed.
std::string record_key(const Store& store, std::string_view address_text) {
  return "sfondo_comune:" + peer_idx_of(store, address_text).hex();
}

std::string blob_key(const Store& store, std::string_view address_text) {
  return "sfondo_comune_blob:" + peer_idx_of(store, address_text).hex();
}

// Byte order, a prefix before what it starts.
bool uid_before(std::string_view a, std::string_view b) {
  // Where char is signed, bytes from 0x80 up would compare as negative and sort before ASCII,
  // hence the casts.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Without a conversation the key is the bare "sfondo", with no colon, so it cannot collide with
// that of a conversation.
std::string own_key(const Store& store, std::optional<std::string_view> conversation) {
  return conversation ? "sfondo:" + peer_idx_of(store, *conversation).hex() : std::string("sfondo");
}

}  // namespace

Result<void> sfondo_set(Store& store, std::optional<std::string_view> conversation, std::optional<ByteView> value) {
  auto key = own_key(store, conversation);
  if (value) return meta_put(store, key, *value);
  return meta_delete(store, key);
}

Result<std::optional<SecretBytes>> sfondo_get(Store& store, std::optional<std::string_view> conversation) {
  return meta_get(store, own_key(store, conversation));
}

Result<std::optional<SfondoComuneSalvato>> sfondo_comune_get(Store& store, std::string_view address_text) {
  using Out = std::optional<SfondoComuneSalvato>;
  QV_TRY(auto stored, meta_get(store, record_key(store, address_text)));
  if (!stored) return Out{};
  auto record = protocol::json::from_json<SfondoComuneSalvato>(
      std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
  // A record that does not parse reads as absent, so the next announcement is accepted as if it
  // were the first.
  if (!record) return Out{};
  return Out(std::move(*record));
}

Result<void> sfondo_comune_put(Store& store, std::string_view address_text, const SfondoComuneSalvato& record) {
  return meta_put(store, record_key(store, address_text), as_bytes(protocol::json::to_json(record)));
}

Result<std::optional<SecretBytes>> sfondo_comune_blob_get(Store& store, std::string_view address_text) {
  return meta_get(store, blob_key(store, address_text));
}

Result<EsitoSfondo> sfondo_comune_apply(Store& store, const protocol::IdentityAddress& peer, const AnnuncioSfondo& a,
                                        const InserisciRigaDiSistema& inserisci) {
  auto text = protocol::address_to_text(peer);
  QV_TRY(auto stored, sfondo_comune_get(store, text));
  bool da_me = a.da_me;
  bool carry = false;
  if (stored) {
    // The highest pair of version and uid wins, whatever the order of arrival. Against a stored
    // version 5 with uid "b", 4 with "z" and 5 with "a" are older, 5 with "b" is already known,
    // and 5 with "c" or 6 with "a" replaces it.
    if (a.versione < stored->versione) return SfondoPiuVecchio{};
    if (a.versione == stored->versione) {
      if (uid_before(a.uid, stored->uid)) return SfondoPiuVecchio{};
      if (a.uid == stored->uid) return SfondoGiaNoto{};
    }
    // A refusal carries over to the counterpart's later announcements: they are stored, but no
    // system line is inserted. An announcement of one's own ends it.
    carry = !a.da_me && stored->rifiutato;
  }

  SfondoComuneSalvato record;
  record.da_me = da_me;
  record.versione = a.versione;
  record.uid = a.uid;
  record.vale = true;
  record.rifiutato = carry;
  record.nuovo_da_parte = carry;
  const auto* di_serie = a.contenuto ? std::get_if<protocol::SfondoComune::DiSerie>(&a.contenuto->value) : nullptr;
  const auto* foto = a.contenuto ? std::get_if<protocol::SfondoComune::Foto>(&a.contenuto->value) : nullptr;
  if (di_serie) {
    QV_TRY_VOID(meta_put(store, blob_key(store, text), di_serie->blob));
    record.c_e_blob = true;
  } else {
    // Removes the previous bytes, which would otherwise remain next to a record they do not belong
    // to.
    QV_TRY_VOID(meta_delete(store, blob_key(store, text)));
    if (foto) record.da_scaricare = foto->allegato;
  }
  QV_TRY_VOID(sfondo_comune_put(store, text, record));
  if (carry) return SfondoRifiutato{};

  protocol::RigaDiSistema riga;
  riga.value = protocol::RigaDiSistema::SfondoComune{da_me, !a.contenuto};
  QV_TRY(auto id, inserisci(store, peer, riga, a.at_ms, a.expires_at));
  return SfondoSalvato{id};
}

Result<bool> sfondo_comune_blob_arrived(Store& store, std::string_view address_text, std::uint64_t versione,
                                        std::string_view uid, std::optional<ByteView> bytes) {
  QV_TRY(auto stored, sfondo_comune_get(store, address_text));
  // Bytes are accepted only for the very announcement that asked for them. If a newer one replaced
  // it, or the download was already settled, nothing is written.
  if (!stored || stored->versione != versione || stored->uid != uid || !stored->da_scaricare) return false;
  if (bytes) {
    QV_TRY_VOID(meta_put(store, blob_key(store, address_text), *bytes));
  } else {
    QV_TRY_VOID(meta_delete(store, blob_key(store, address_text)));
  }
  stored->da_scaricare.reset();
  // No bytes also settles the download: the request is cleared and the record says that there is
  // no blob.
  stored->c_e_blob = bytes.has_value();
  QV_TRY_VOID(sfondo_comune_put(store, address_text, *stored));
  return true;
}

// Choosing an own value turns off vale in the shared record but keeps its version and uid, which
// sfondo_comune_apply still compares against.
Result<void> sfondo_set_own(Store& store, std::string_view address_text, std::optional<ByteView> value) {
  QV_TRY_VOID(sfondo_set(store, address_text, value));
  QV_TRY(auto stored, sfondo_comune_get(store, address_text));
  if (!stored || !stored->vale) return {};
  stored->vale = false;
  return sfondo_comune_put(store, address_text, *stored);
}

}  // namespace qv::store
