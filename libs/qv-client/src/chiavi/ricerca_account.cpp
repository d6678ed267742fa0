/*
 * Turns an invite into a saved contact and returns the account's address as text. lookup_account
 * refuses expired and own invites, presents the invite to the server when it carries a door or an
 * access key, then finds the account's present key: through the log by name, or along the key
 * chain by address. The account found must stand at the invite's address, and a key other than the
 * stored contact's must pass check_contact_key_change before anything is written. Each lock on the
 * store is released before the next co_await, and the last one is held to the end because no
 * co_await follows it.
 */
#include "errore/esiti.hpp"

#include "chiavi/cambi_chiave.hpp"
#include "chiavi/ricerca_account.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"
#include "qv/trasporto/trasparenza/bundle.hpp"
#include "chiavi/registro_chiavi.hpp"

namespace qv::client {
namespace {

using protocol::IdentityPublic;
using protocol::InvitoSpecie;
using protocol::SignedDeviceList;
namespace esito = protocol::esito_invito;

std::unexpected<ClientError> rifiutato(const std::string& messaggio, bool allarme) {
  return std::unexpected(errore<Codice::invito_rifiutato>(messaggio, allarme));
}

std::string chiave_non_dell_invito(const std::string& nome) {
  return "la chiave che il server presenta per «" + nome +
         "» non e quella dell'invito: non si apre niente finche non e chiaro perche";
}

// The account as the lookup found it. moved says that its identity is no longer the one in the
// invite, which keeps lookup_account from marking the contact verified.
struct Trovato {
  SignedDeviceList list;
  IdentityPublic identity;
  bool moved = false;
};

// By name: the log's entry for the name, the list and bundles it vouches for. The invite's key
// may have moved on along the account's chain; any other key stops the lookup.
boost::asio::awaitable<std::expected<Trovato, ClientError>> trova_per_nome(Engine& engine, const protocol::Invite& invite,
                                                                     std::string nome,
                                                                     std::optional<trasporto::CheckpointKt> checkpoint,
                                                                     std::optional<SignedDeviceList> last_seen) {
  const std::uint64_t quorum = auditor_quorum(engine);
  auto risposta = co_await trasporto::fetch_key_bundles(std::move(checkpoint), *engine.net, engine.config.auditor_keys,
                                                        nome, std::move(last_seen), quorum);
  if (!risposta) co_return std::unexpected(client_error_from_api(risposta.error()));
  // Must precede the comparison below, which reads the first bundle.
  if (risposta->bundles.empty()) co_return chiavi::elenco_rifiutato("«" + nome + "» non ha dispositivi attivi");
  // The whole identity is compared, not just the verifying key. When it matches, the lookup ends
  // here without asking for the chain.
  if (risposta->bundles.front().identity == invite.identity) {
    co_return Trovato{std::move(risposta->device_list), invite.identity, false};
  }
  auto chiave = co_await account_key_of_list(engine, risposta->device_list);
  // An equal verifying key is refused here too: the identities already differ, and with the same
  // verifying key that difference cannot be a move along the chain.
  if (!chiave || chiave->verifying == invite.identity.verifying) co_return chiavi::elenco_rifiutato(chiave_non_dell_invito(nome));
  auto storia = co_await log_history_for_account(engine, risposta->device_list.address);
  if (!storia) co_return chiavi::elenco_rifiutato(chiave_non_dell_invito(nome));
  auto giudicata = check_key_against_chain(engine, risposta->device_list.address, invite.identity.verifying, *storia);
  // Two things must hold: the invite's key is an earlier one in the chain, and the chain's current
  // key is the one the list gives. With a chain of keys 1, 2, 3 and an invite for key 1, a list
  // that gives key 3 passes and one that gives key 2 is refused. A chain that could not be checked
  // is refused as well.
  if (!giudicata || !*giudicata || (*giudicata)->posizione != PosizioneDellaChiave::Earlier ||
      (*giudicata)->chain.current_key != chiave->verifying) {
    co_return chiavi::elenco_rifiutato(chiave_non_dell_invito(nome));
  }
  co_return Trovato{std::move(risposta->device_list), *chiave, true};
}

// The admission of an invite that carries an access key; the kind of invite it names.
boost::asio::awaitable<std::expected<std::optional<InvitoSpecie>, ClientError>> ammissione(
    Engine& engine, const protocol::Invite& invite, const Key32& chiave) {
  // The server gets the SHA-256 of the access key in hex, not the key itself.
  auto risposta = co_await trasporto::use_access_invite(*engine.net, invite.address, to_hex(crypto::sha256(chiave)));
  if (!risposta) co_return std::unexpected(client_error_from_api(risposta.error()));
  if (auto ok = invite_use_outcome(*risposta); !ok) co_return std::unexpected(std::move(ok).error());
  // May be empty: an answer that names no kind and brings no message counts as admitted.
  co_return risposta->specie;
}

}  // namespace

std::expected<void, ClientError> invite_use_outcome(const protocol::UsaInvitoResponse& answer) {
  // Without a kind only the message decides: present, it refuses with its own text and alarm;
  // absent, the invite passes. With a kind the message is not read and the outcome decides.
  if (!answer.specie) {
    if (answer.messaggio) return rifiutato(*answer.messaggio, answer.allarme);
    return {};
  }
  const InvitoSpecie specie = *answer.specie;
  if (std::holds_alternative<esito::Ammesso>(answer.esito)) return {};
  if (const auto* esaurito = std::get_if<esito::Esaurito>(&answer.esito)) {
    switch (specie) {
      case InvitoSpecie::Contatto: return std::unexpected(errore<Codice::invito_esaurito_contatto>(esaurito->usi));
      case InvitoSpecie::Collegamento: return std::unexpected(errore<Codice::invito_esaurito_collegamento>());
      case InvitoSpecie::Parole: return std::unexpected(errore<Codice::invito_esaurito_dettato>());
    }
  }
  if (std::holds_alternative<esito::Scaduto>(answer.esito)) {
    switch (specie) {
      case InvitoSpecie::Contatto: return std::unexpected(errore<Codice::invito_scaduto_contatto>());
      case InvitoSpecie::Collegamento: return std::unexpected(errore<Codice::invito_scaduto_collegamento>());
      case InvitoSpecie::Parole: return std::unexpected(errore<Codice::invito_scaduto_dettato>(std::uint64_t{5}));
    }
  }
  // Reached by an outcome that is none of admitted, used up or expired. Parole leaves the switch
  // for the return below, so the function ends with an error on every remaining path.
  switch (specie) {
    case InvitoSpecie::Contatto: return std::unexpected(errore<Codice::invito_reciso_contatto>());
    case InvitoSpecie::Collegamento: return std::unexpected(errore<Codice::invito_reciso_collegamento>());
    case InvitoSpecie::Parole: break;
  }
  return std::unexpected(errore<Codice::invito_reciso_dettato>());
}

std::expected<std::string, ClientError> invite_contact_name(const protocol::Invite& invite) {
  if (invite.username.empty()) return protocol::placeholder_username_for_address(invite.address);
  auto nome = protocol::normalize_username(invite.username);
  // A name that is present but does not normalise is an error: the placeholder stands in only for
  // an empty one.
  if (!nome) return std::unexpected(client_error_from_protocol(nome.error()));
  return std::move(*nome);
}

// now_ms is read once by the caller and serves both the expiry test and the times written at the
// end, so waiting on the network shifts neither. The invite and the door are taken by value
// because they must outlive each suspension.
boost::asio::awaitable<std::expected<std::string, ClientError>> lookup_account(std::uint64_t now_ms, Engine& engine,
                                                                              protocol::Invite invite,
                                                                              std::optional<PortaDellInvito> door,
                                                                              std::uint8_t verification_mode) {
  // An expiry of 0 is an invite that does not expire.
  if (invite.expires_at_ms != 0 && now_ms >= invite.expires_at_ms) co_return std::unexpected(errore<Codice::invito_scaduto_contatto>());
  auto nostra = load_own_identity(engine);
  if (!nostra) co_return std::unexpected(std::move(nostra).error());
  // Refused before the server is asked, so trying one's own invite does not use it.
  if (invite.address == nostra->address) co_return std::unexpected(errore<Codice::invito_e_tuo>());

  std::optional<Key32> chiave_dell_invito;
  std::optional<InvitoSpecie> specie;
  // The door comes first: when there is one, the invite's own access key is not even read. A
  // refusal by the server on either path ends the lookup before any key is fetched.
  if (door) {
    auto usata = co_await trasporto::use_door(*engine.net, invite.address, door->door_key,
                                              to_hex(crypto::sha256(door->access_key)));
    if (!usata) co_return std::unexpected(client_error_from_api(usata.error()));
    if (usata->messaggio) co_return rifiutato(*usata->messaggio, usata->allarme);
  } else if (invite.chiave_accesso) {
    // Decoded before the request, so an unreadable key stops here without the server hearing of
    // the invite.
    chiave_dell_invito = from_hex_fixed<32>(*invite.chiave_accesso);
    if (!chiave_dell_invito) co_return std::unexpected(errore<Codice::backup>("questo invito e illeggibile"));
    auto ammesso = co_await ammissione(engine, invite, *chiave_dell_invito);
    if (!ammesso) co_return std::unexpected(std::move(ammesso).error());
    specie = *ammesso;
  }

  auto nome = invite_contact_name(invite);
  if (!nome) co_return std::unexpected(std::move(nome).error());
  auto checkpoint = [&] {
    auto store = engine.store.lock();
    return stored_checkpoint(*store);
  }();
  if (!checkpoint) co_return std::unexpected(std::move(checkpoint).error());
  // The last device list seen for the name, against which the fetched one is checked. The first
  // contact with that name ends the search even if no list is stored for it; the result is then
  // empty, as it is when nobody has the name.
  auto visto = [&]() -> std::expected<std::optional<SignedDeviceList>, ClientError> {
    auto store = engine.store.lock();
    auto tutti = store::list_contacts(*store);
    if (!tutti) return from_store(tutti.error());
    for (const auto& c : *tutti) {
      if (c.username != *nome) continue;
      auto elenco = stored_device_list(*store, c.address);
      if (!elenco) return from_store(elenco.error());
      return std::move(*elenco);
    }
    return std::nullopt;
  }();
  if (!visto) co_return std::unexpected(std::move(visto).error());

  std::expected<Trovato, ClientError> trovato;
  // The test is on the invite's own field, because nome is filled with a placeholder when that is
  // empty, and a placeholder has no entry in the log to look up.
  if (!invite.username.empty()) {
    trovato = co_await trova_per_nome(engine, invite, *nome, *checkpoint, std::move(*visto));
  } else {
    auto provata = co_await check_peer_chain(engine, invite.address, invite.identity, std::move(*visto));
    if (!provata) co_return std::unexpected(std::move(provata).error());
    // A difference in any part of the identity counts as a move, not just a new verifying key.
    const bool mossa = !(provata->identity == invite.identity);
    trovato = Trovato{std::move(provata->device_list), provata->identity, mossa};
  }
  if (!trovato) co_return std::unexpected(std::move(trovato).error());
  // By name it is the server's answer that says where the name leads, so it is tied back to the
  // invite here. Beyond this point the two addresses are equal and invite.address is used for
  // both.
  if (!(trovato->list.address == invite.address)) {
    co_return chiavi::elenco_rifiutato("«" + *nome +
                     "» sul server e un altro indirizzo rispetto a quello dell'invito: o l'invito e vecchio, o "
                     "qualcun altro ha preso quel nome");
  }

  auto conservato = [&] {
    auto store = engine.store.lock();
    return store::get_contact(*store, invite.address);
  }();
  if (!conservato) co_return from_store(conservato.error());
  // Asked only for a contact already stored under another verifying key. It runs before the write,
  // so a refusal leaves the stored contact untouched.
  if (*conservato && (*conservato)->identity.verifying != trovato->identity.verifying) {
    if (auto ok = co_await check_contact_key_change(engine, **conservato, trovato->identity); !ok) {
      co_return std::unexpected(std::move(ok).error());
    }
  }

  const auto adesso = static_cast<std::int64_t>(now_ms);
  auto cambiata = [&]() -> store::Result<bool> {
    auto store = engine.store.lock();
    protocol::Contact contatto;
    contatto.username = *nome;
    contatto.address = invite.address;
    contatto.identity = trovato->identity;
    QV_TRY(auto chiave_cambiata, store::update_contact_identity(*store, contatto, adesso));
    // The mark follows the update because it applies to the identity just stored. Modes 1 and 2
    // set it, the others leave it alone. Mode 1 with a key that has moved does not set it: what
    // the invite vouched for was the earlier key.
    if ((verification_mode == 1 || verification_mode == 2) && !trovato->moved) {
      QV_TRY_VOID(store::set_contact_verified(*store, invite.address, true));
    }
    return chiave_cambiata;
  }();
  if (!cambiata) co_return from_store(cambiata.error());
  const std::string testo = protocol::address_to_text(invite.address);
  // Sent after the new identity is stored and the lock released.
  if (*cambiata) push_event(engine, eventi::SafetyNumberChanged{testo, *nome});

  // A new lock after the one that saved the contact: an error from here on is returned with the
  // identity already stored.
  auto store = engine.store.lock();
  if (!invite.display_name.empty()) {
    if (auto ok = store::take_invite_display_name(*store, invite.address, invite.display_name, adesso); !ok) {
      co_return from_store(ok.error());
    }
  }
  if (door) {
    if (auto ok = store::peer_access_key_put(*store, invite.address, door->access_key, adesso, true, false); !ok) {
      co_return from_store(ok.error());
    }
  } else if (chiave_dell_invito) {
    // An empty specie does not equal Parole, so an invite whose kind the server left out is
    // treated as not dictated and its key is written even over one already held.
    const bool dettato = specie == InvitoSpecie::Parole;
    auto gia = store::peer_access_key_get(*store, invite.address);
    if (!gia) co_return from_store(gia.error());
    // Digits read aloud never replace a key already held.
    if (!dettato || !*gia) {
      if (auto ok = store::peer_access_key_put(*store, invite.address, *chiave_dell_invito, adesso, !dettato, false);
          !ok) {
        co_return from_store(ok.error());
      }
    }
  }
  co_return testo;
}

}  // namespace qv::client
