/*
 * Gives this device a new identity and device id under its account and gets the service to accept
 * them. prepare_rientro signs the request and stores it with its secrets as a pending record
 * before post_rientro sends it, so an interrupted run can send the same request again. Acceptance
 * leads to finish_rientro, which installs the new identity; a final refusal drops the record, and
 * a transient failure leaves it in the store. resume_pending_rientro picks up such a record later,
 * or empties the store when a failed re-entry with the recovery sheet requires it. The store's
 * mark, its pending record and the count of running re-entries decide which step comes next.
 */
#include "dispositivi/rientro.hpp"

#include <algorithm>

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/rotazione.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/rientro.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using TipoDelRientro = EsitoDelRientro::Tipo;

// Name given to the new list entry when the current list has no entry for the present device id.
constexpr std::string_view kNomeDiRiserva = "questo dispositivo";
// Store key of a record that outlives the wipe: wipe_after_refused_rientro saves it and puts it
// back, and a successful resume deletes it.
constexpr std::string_view kRientroInAttesa = "rientro_in_attesa_v1";
// Id of the last-resort KEM prekey, the highest 32-bit value. prepare_rientro publishes the prekey
// under it and install stores the secret under it, so both must use this constant.
constexpr std::uint32_t kIdUltimaRisorsa = 4294967295u;
constexpr std::string_view kIlleggibile = "rientro in sospeso illeggibile";

// The decoded bytes come back in a plain buffer: a caller decoding a secret has to copy them into
// a wiping one and clear these.
std::expected<Bytes, ClientError> decode_pending_hex(const SecretString& text) {
  auto bytes = from_hex(std::string_view(text.data(), text.size()));
  if (!bytes) return std::unexpected(errore<Codice::backup>(std::string(kIlleggibile)));
  return std::move(*bytes);
}

// Reads a 32-byte secret from its hex text, so 64 digits are expected. The length is checked
// before the fixed-size span is built, since a span of 32 over a shorter buffer would read past
// its end.
std::expected<SecretKey32, ClientError> pending_key(const SecretString& text) {
  QV_TRY(auto bytes, decode_pending_hex(text));
  SecretBytes secret(bytes.begin(), bytes.end());
  // The plain copy is cleared at once, before the length check can return, so no path leaves it
  // behind.
  secure_wipe(bytes.data(), bytes.size());
  if (secret.size() != 32) return std::unexpected(errore<Codice::backup>(std::string(kIlleggibile)));
  return SecretKey32(std::span<const std::uint8_t, 32>(secret.data(), 32));
}

// Both halves must decode. The public keys are derived again from the seeds, which is why the
// pending record holds only the seeds.
std::expected<protocol::IdentityKeyPair, ClientError> keys_from_seeds(const SecretString& seed, const SecretString& dh) {
  QV_TRY(auto s, pending_key(seed));
  QV_TRY(auto d, pending_key(dh));
  auto keys = protocol::identity_keys_from_seeds(s.view(), d.view());
  if (!keys) return std::unexpected(client_error_from_protocol(keys.error()));
  return std::move(*keys);
}

SecretString hex_of(ByteView secret) { return to_hex_secret(secret); }

bool proven_by_sheet(const protocol::RientroRequest& richiesta) {
  return std::holds_alternative<protocol::ProvaDelRientro::Recupero>(richiesta.prova.value);
}

// A re-entry made with the recovery sheet empties the store when it fails for good.
bool must_empty_store(const protocol::InSospeso& pending, const protocol::RientroRequest& richiesta) {
  // Either sign is enough: the flag written by prepare_rientro or the kind of proof inside the
  // request itself.
  return pending.col_foglio || proven_by_sheet(richiesta);
}

// A pending record with its request already parsed, so that callers need not parse the inner JSON
// again.
struct LettoDelRientro {
  protocol::InSospeso pending;
  protocol::RientroRequest richiesta;
};

// Two layers are parsed: the record, then the request it carries as JSON text. The request is read
// before the record is moved into the result. A failure in either layer gives only the parser's
// text, and the caller chooses the error code.
std::expected<LettoDelRientro, std::string> read_pending(ByteView text) {
  auto pending = protocol::parse_in_sospeso(text);
  if (!pending) return std::unexpected(pending.error().text());
  auto richiesta = protocol::json::from_json<protocol::RientroRequest>(pending->richiesta);
  if (!richiesta) return std::unexpected(richiesta.error().text());
  return LettoDelRientro{std::move(*pending), std::move(*richiesta)};
}

// Present, absent, or not known: the mark must be read back before anything is wiped.
std::expected<bool, ClientError> read_mark(store::Store& store) {
  // A failed read becomes rientro_da_concludere and not "absent", so the caller stops and the
  // question is asked again later.
  auto mark = store::has_profilo_da_svuotare(store);
  if (!mark) return std::unexpected(errore<Codice::rientro_da_concludere>());
  return *mark;
}

// A wipe is due when the mark is read present and the pending record read absent.
std::expected<bool, ClientError> wipe_due(Engine& engine) {
  // One lock covers both reads, so the mark and the record belong to the same moment. A pending
  // record that cannot be read counts as not due: nothing is wiped on a doubt.
  auto store = engine.store.lock();
  QV_TRY(bool mark, read_mark(*store));
  if (!mark) return false;
  auto pending = store::meta_get(*store, store::kRientroInSospeso);
  return pending && !pending->has_value();
}

// These three outcomes arrive as values, not errors, yet the re-entry has not taken place; for a
// run with the sheet they are turned into errors carrying the outcome's name.
std::expected<void, ClientError> sheet_rientro_outcome(const EsitoDelRientro& esito) {
  if (esito.tipo == TipoDelRientro::NonTitolare || esito.tipo == TipoDelRientro::ServerDiPrima || esito.tipo == TipoDelRientro::AccountAssente) {
    return std::unexpected(errore<Codice::backup>(fmt::format("il rientro col foglio non si e concluso ({})", esito.nome())));
  }
  return {};
}

// A transient failure of the second run becomes rientro_da_concludere, meaning try again later;
// any other error passes unchanged, and an outcome goes through sheet_rientro_outcome.
std::expected<void, ClientError> second_run_result(const std::expected<EsitoDelRientro, ClientError>& run) {
  if (!run) {
    return std::unexpected(dispositivi::is_transient(run.error()) ? errore<Codice::rientro_da_concludere>() : run.error());
  }
  return sheet_rientro_outcome(*run);
}

}  // namespace

// AspettaLAuditor takes two codes, 1 when fino_ms is set and 0 when it is not. The other kinds are
// their enumerator value plus one, so a kind of value 1 gives 2. Reordering the enumerators would
// change the codes.
std::uint8_t EsitoDelRientro::codice() const {
  if (tipo == TipoDelRientro::AspettaLAuditor) return fino_ms ? 1 : 0;
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(tipo) + 1);
}

std::string_view EsitoDelRientro::nome() const {
  switch (tipo) {
    case TipoDelRientro::AspettaLAuditor: return "AspettaLAuditor";
    case TipoDelRientro::Fatto: return "Fatto";
    case TipoDelRientro::Ruotato: return "Ruotato";
    case TipoDelRientro::NonTitolare: return "NonTitolare";
    case TipoDelRientro::ServerDiPrima: return "ServerDiPrima";
    case TipoDelRientro::AccountAssente: return "AccountAssente";
    case TipoDelRientro::CatenaSpenta: return "CatenaSpenta";
  }
  // A value matching no case gives an empty name instead of running off the end of the function.
  return "";
}

// Builds everything in memory, then writes the pending record as the last step, so an earlier
// failure leaves the store as it was. Nothing is sent from here. The order follows the signatures:
// new keys, device id, list, rotation, then the transcript that covers them.
std::expected<RientroPronto, ClientError> prepare_rientro(Engine& engine, const protocol::IdentityKeyPair& account,
                                                          const protocol::SignedDeviceList& current,
                                                          const MaterialeDelRientro& materiale,
                                                          const RotazionePronta* rotazione, bool pubblica_accesso) {
  QV_TRY(auto identity, load_own_identity(engine));
  // The rotation is used only with the sheet's proof (proof_kind 0) and a reserve in hand;
  // otherwise the one passed in is ignored and the account key stays the same.
  const RotazionePronta* ruota = materiale.proof_kind == 0 && materiale.riserva ? rotazione : nullptr;
  auto present_id = store_entry(engine, [](store::Store& s) { return store::device_id_get(s); });
  if (!present_id) return from_store(present_id.error());

  RientroPronto out;
  auto& keys = out.chiavi;
  keys.identita.signing_seed = dispositivi::random_key();
  keys.identita.verifying = crypto::ed25519_public_from_seed(keys.identita.signing_seed);
  keys.identita.dh_secret = dispositivi::random_key();
  const protocol::IdentityPublic nuova = protocol::identity_public_keys(keys.identita);
  // The device id is derived from the new identity and from the account key that will be in force
  // afterwards: the new one when rotating, the present one otherwise.
  const Uuid device = protocol::rejoin_device_id(ruota ? ruota->account_nuovo.verifying : account.verifying, nuova);

  // The new entry keeps the name this device has in the current list, looked up by its old id.
  auto named = std::find_if(current.devices.begin(), current.devices.end(),
                            [&](const protocol::DeviceEntry& e) { return e.id == *present_id; });
  const std::string name = named != current.devices.end() ? named->name : std::string(kNomeDiRiserva);
  const std::uint64_t now = dispositivi::local_ms(engine);
  const protocol::DeviceEntry entry{device, nuova, name, now, std::nullopt, 0, 0};
  const protocol::IdentityPublic account_public = protocol::identity_public_keys(account);
  // A rotated list is signed with the new account seed and takes the revoked devices from the
  // material; a plain one is signed with the present account seed and passes none.
  auto list = ruota ? protocol::device_list_for_rientro_rotated(current, entry, account_public,
                                                                ruota->account_nuovo.signing_seed, now,
                                                                materiale.revocati)
                    : protocol::device_list_for_rientro(current, entry, account_public, now, account.signing_seed, {});
  if (!list) return std::unexpected(device_list_error(list.error()));
  std::optional<RotazioneFirmata> firmata;
  // The rotation is signed before the transcript is computed, because the transcript includes it.
  // Its new key, custodians, head and acts go into the keys handed back, for finish_rientro to
  // use.
  if (ruota) {
    auto signed_rotation = sign_rotation(engine, identity, account, *materiale.riserva, *ruota, device, now);
    if (!signed_rotation) return std::unexpected(signed_rotation.error());
    firmata = std::move(*signed_rotation);
    keys.account_nuovo = ruota->account_nuovo;
    keys.custodi = CustodiDelRientro{ruota->nuove, ruota->vecchie};
    keys.testa = firmata->testa;
    keys.atti = firmata->atti;
  }

  // Id 1 here must match the id install gives to the stored secret, or the published prekey would
  // not find its private half.
  auto signed_prekey = protocol::make_signed_prekey(system_random(), 1, identity.address, device, keys.identita.signing_seed);
  auto kem = protocol::make_kem_prekey(system_random(), kIdUltimaRisorsa, identity.address, device, keys.identita.signing_seed);
  kem.prekey.last_resort = true;
  keys.firmata = signed_prekey.secret;
  keys.ultima = kem.secret;

  auto& r = out.richiesta;
  if (firmata) r.rotazione = firmata->rotazione;
  // Computed while `list` still holds its value, since it is moved into the request just below.
  // The proof and the new identity's signature both cover this same transcript, so any field it
  // includes must be final by now.
  const Bytes transcript = protocol::rientro_rotazione_transcript(identity.address, *list, device, nuova, now, r.rotazione);
  r.address = identity.address;
  r.elenco = std::move(*list);
  r.device = device;
  r.identity = nuova;
  r.signed_prekey = signed_prekey.prekey;
  r.kem_last_resort = kem.prekey;
  r.at_ms = now;
  if (materiale.proof_kind == 0) {
    // Both parts are required before either is dereferenced. This check also covers the later use
    // of chiave_di_recupero for the pending session key, since a rotation implies proof_kind 0.
    if (!materiale.buono_di_recupero || !materiale.chiave_di_recupero) {
      return std::unexpected(errore<Codice::backup>("rientro col foglio senza il buono o la chiave del recupero"));
    }
    r.prova.value = protocol::ProvaDelRientro::Recupero{
        *materiale.buono_di_recupero, crypto::ed25519_sign(materiale.chiave_di_recupero->seme, transcript)};
  } else {
    // Without the sheet the present device vouches for the new one, signing with its old id and
    // old identity key.
    r.prova.value =
        protocol::ProvaDelRientro::Dispositivo{protocol::cofirma_sign(*present_id, transcript, identity.keys.signing_seed)};
  }
  // Signed with the new identity's own seed, next to the proof, so the request also shows
  // possession of the key it introduces.
  r.firma = crypto::ed25519_sign(keys.identita.signing_seed, transcript);

  // The record holds the seeds, both prekey secrets and the exact request, so a resume sends the
  // same bytes and can still install the matching keys.
  protocol::InSospeso pending;
  pending.signing_seed = hex_of(keys.identita.signing_seed.view());
  pending.dh_secret = hex_of(keys.identita.dh_secret.view());
  pending.richiesta = protocol::json::to_json(r);
  pending.pubblica_accesso = pubblica_accesso;
  pending.firmata = hex_of(keys.firmata.view());
  pending.ultima = hex_of(keys.ultima.view());
  // 0 stores true and 1 stores false; must_empty_store reads this flag to decide whether a final
  // failure empties the store.
  pending.col_foglio = materiale.proof_kind != 1;
  if (ruota) {
    pending.account_seed = hex_of(ruota->account_nuovo.signing_seed.view());
    pending.account_dh = hex_of(ruota->account_nuovo.dh_secret.view());
    // The recovery key's seed is kept so that resume_body can sign a new request without the
    // rotation if the service answers CatenaSpenta.
    pending.sessione = hex_of(materiale.chiave_di_recupero->seme.view());
    pending.custodi_nuovi = ruota->nuove;
    pending.custodi_vecchi = ruota->vecchie;
    pending.testa_ruotata = firmata->testa;
    pending.atti_ruotati = firmata->atti;
  }
  const SecretBytes text = protocol::serialize_in_sospeso(pending);
  {
    auto store = engine.store.lock();
    // The record must be stored before the caller sends anything: if the process stopped after the
    // service accepted, the new private keys would otherwise be lost. A failed write therefore
    // ends the attempt here.
    if (auto stored = store::store_pending_rientro(*store, text); !stored) return from_store(stored.error());
  }
  return out;
}

// The reverse of the record written by prepare_rientro: turns its hex texts back into the keys
// that finish_rientro needs.
std::expected<ChiaviDelRientro, ClientError> decode_pending_rientro(const protocol::InSospeso& pending) {
  ChiaviDelRientro out;
  QV_TRY(out.identita, keys_from_seeds(pending.signing_seed, pending.dh_secret));
  // The new account key is made of two seeds, present together or not at all. One alone means a
  // damaged record and is refused rather than read as "no rotation".
  if (pending.account_seed.has_value() != pending.account_dh.has_value()) {
    return std::unexpected(errore<Codice::backup>(std::string(kIlleggibile) + ": chiave nuova dell'account a meta"));
  }
  if (pending.account_seed) {
    QV_TRY(out.account_nuovo, keys_from_seeds(*pending.account_seed, *pending.account_dh));
  }
  if (pending.custodi_nuovi && pending.custodi_vecchi) {
    out.custodi = CustodiDelRientro{*pending.custodi_nuovi, *pending.custodi_vecchi};
  }
  out.testa = pending.testa_ruotata;
  out.atti = pending.atti_ruotati;
  QV_TRY(out.firmata, pending_key(pending.firmata));
  QV_TRY(auto ultima, decode_pending_hex(pending.ultima));
  SecretBytes ultima_secret(ultima.begin(), ultima.end());
  secure_wipe(ultima.data(), ultima.size());
  // Checked before the fixed-size span below, which needs exactly the size of an ML-KEM secret
  // key.
  if (ultima_secret.size() != crypto::mlkem::SecretKey::size()) return std::unexpected(errore<Codice::backup>(std::string(kIlleggibile)));
  out.ultima = crypto::mlkem::SecretKey(std::span<const std::uint8_t, crypto::mlkem::SecretKey::size()>(
      ultima_secret.data(), crypto::mlkem::SecretKey::size()));
  return out;
}

// A missing key and an undecodable one both give nothing; resume_body treats the two alike.
std::optional<ChiaveEd25519> decode_rientro_session_key(const protocol::InSospeso& pending) {
  if (!pending.sessione) return std::nullopt;
  auto key = pending_key(*pending.sessione);
  if (!key) return std::nullopt;
  return ed25519_from_seed(*key);
}

// Reads the record before removing it, because the record itself tells which removal applies: the
// marked one for a re-entry made with the sheet, the plain one otherwise. A record that cannot be
// read or parsed takes the plain one.
std::expected<void, ClientError> abandon_pending_rientro(Engine& engine) {
  auto store = engine.store.lock();
  auto stored = store::meta_get(*store, store::kRientroInSospeso);
  bool marked = false;
  if (stored && *stored) {
    auto letto = read_pending(**stored);
    marked = letto && must_empty_store(letto->pending, letto->richiesta);
  }
  auto dropped = marked ? store::abandon_pending_rientro(*store) : store::drop_pending_rientro(*store);
  if (!dropped) return from_store(dropped.error());
  return {};
}

// Finds out whether the request was accepted even though its answer was lost or was a refusal.
// Transient failures come back as errors, so that the caller keeps the pending record; lasting
// ones count as not landed.
boost::asio::awaitable<std::expected<bool, ClientError>> rientro_landed(Engine& engine,
                                                                        const protocol::RientroRequest& richiesta) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", identity.username, true);
  if (!list) {
    const ClientError e = client_error_from_api(list.error());
    if (dispositivi::is_transient(e)) co_return std::unexpected(e);
    co_return false;
  }
  // An equal signature means the service's list is the very one we sent; the entry must also be
  // active and carry our new identity.
  if (!equal_ct(list->signature, richiesta.elenco.signature)) co_return false;
  const bool listed = std::any_of(list->devices.begin(), list->devices.end(), [&](const protocol::DeviceEntry& e) {
    return e.id == richiesta.device && e.active() && e.identity == richiesta.identity;
  });
  // Without a rotation the list is proof enough. With one, the log must confirm it too.
  if (!listed || !richiesta.rotazione) co_return listed;
  // A rotation landed only when the log's chain carries our act.
  auto storia = co_await log_history_for_account(engine, richiesta.address);
  if (!storia) {
    if (dispositivi::is_transient(storia.error())) co_return std::unexpected(storia.error());
    dispositivi::log_warning("rientro con rotazione: la catena del registro non si legge", storia.error());
    co_return false;
  }
  auto chain =
      protocol::check_chain_against_registry(richiesta.address, storia->log_keys, storia->atti, chain_now_ms(engine));
  co_return chain && chain_shows_rotation(*chain, richiesta.rotazione->atto);
}

namespace {

// The point of no return: the new identity with the pending record gone, in one transaction.
std::expected<void, ClientError> install(Engine& engine, const protocol::RientroRequest& richiesta,
                                         const ChiaviDelRientro& chiavi, const protocol::IdentityKeyPair& account) {
  // Refused before the store is touched: going on would install the old account key as holder
  // while the request has already replaced it.
  if (richiesta.rotazione && !chiavi.account_nuovo) {
    return std::unexpected(errore<Codice::backup>("rientro con rotazione senza la chiave nuova dell'account"));
  }
  auto store = engine.store.lock();
  // In a rotation the key held until now is passed on as the previous one and the new key becomes
  // the holder; without a rotation there is no previous key and `account` stays the holder.
  const std::optional<protocol::IdentityKeyPair> previous =
      chiavi.account_nuovo ? std::optional(account) : std::nullopt;
  const protocol::IdentityKeyPair& holder = chiavi.account_nuovo ? *chiavi.account_nuovo : account;
  auto installed = store::install_rientro_identity(*store, chiavi.identita, richiesta.device, holder, previous,
                                                   {1, chiavi.firmata.view()},
                                                   {kIdUltimaRisorsa, chiavi.ultima.view()});
  if (!installed) return from_store(installed.error());
  const std::string list = protocol::json::to_json(richiesta.elenco);
  if (auto put = store::put_device_list(*store, richiesta.address, as_bytes(list)); !put) return from_store(put.error());
  if (chiavi.testa) {
    if (auto head = store::catena_account_record_put(*store, store::kCatenaPropria, {chiavi.testa->numero, chiavi.testa->hash},
                                                     std::nullopt);
        !head) {
      // Only logged: the new identity is already installed and the pending record gone, so the
      // re-entry stands.
      dispositivi::log_warning("testa della rotazione non ricordata", client_error_from_store(head.error()));
    }
  }
  return {};
}

}  // namespace

// install comes first because the later steps rely on the new identity. If it fails, the error
// goes back before anything else is done.
boost::asio::awaitable<std::expected<void, ClientError>> finish_rientro(Engine& engine,
                                                                        const protocol::RientroRequest& richiesta,
                                                                        const ChiaviDelRientro& chiavi,
                                                                        const protocol::IdentityKeyPair& account,
                                                                        bool pubblica_accesso) {
  if (auto installed = install(engine, richiesta, chiavi, account); !installed) co_return installed;
  co_await settle_rotated_rientro(engine, richiesta, chiavi, account);
  // The cached list predates the re-entry and would still show the old device.
  forget_device_list_cache(engine);
  if (pubblica_accesso) {
    // A failed publication is only logged, since the re-entry itself is complete by this point.
    if (auto published = co_await publish_access_key(engine, Ambito::Rientro); !published) {
      dispositivi::log_warning("chiave d'accesso del rientro non pubblicata", published.error());
    }
  }
  co_return std::expected<void, ClientError>();
}

// Sends a request whose pending record is already stored, and settles that record by the answer:
// accepted or found landed, it is installed; refused for good, it is abandoned; transient, it
// stays for resume_pending_rientro.
boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> post_rientro(
    Engine& engine, const protocol::RientroRequest& richiesta, const ChiaviDelRientro& chiavi,
    const protocol::IdentityKeyPair& account, bool pubblica_accesso) {
  const EsitoDelRientro accepted{richiesta.rotazione ? TipoDelRientro::Ruotato : TipoDelRientro::Fatto, std::nullopt};
  auto finish = [&]() -> boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> {
    QV_CO_TRY_VOID(co_await finish_rientro(engine, richiesta, chiavi, account, pubblica_accesso));
    co_return accepted;
  };
  // The record is removed before the result is reported. If the removal fails, that error replaces
  // the result, so no caller takes the attempt as closed while the record is still there.
  auto abandon_then = [&](std::expected<EsitoDelRientro, ClientError> result) -> std::expected<EsitoDelRientro, ClientError> {
    if (auto dropped = abandon_pending_rientro(engine); !dropped) return std::unexpected(dropped.error());
    return result;
  };
  auto reply = co_await trasporto::api_request(
      *engine.net, dispositivi::post_json(*engine.net, "/v1/rientro", protocol::json::to_json(richiesta), Ambito::Rientro));
  // A refusal about the chain may answer a repeat of a request that had already gone through, so
  // the landing is checked first and the refusal counts only when it did not land.
  if (reply && richiesta.rotazione) {
    if (auto refusal = chain_refusal(*reply)) {
      QV_CO_TRY(auto landed, co_await rientro_landed(engine, richiesta));
      if (landed) co_return co_await finish();
      co_return abandon_then(refusal_outcome(*refusal));
    }
  }
  auto answer = dispositivi::read_record<protocol::RientroResponse>(std::move(reply));
  if (answer) co_return co_await finish();
  const ClientError e = client_error_from_api(answer.error());
  // The service may or may not have received the request, so the record has to stay: its keys are
  // the only way to finish if it did.
  if (dispositivi::is_transient(e)) co_return std::unexpected(e);
  if (dispositivi::is_server_status(e, 404) || dispositivi::is_server_status(e, 405)) {
    co_return abandon_then(EsitoDelRientro{TipoDelRientro::ServerDiPrima, std::nullopt});
  }
  // For example, a first post is accepted but its answer is lost; the resume posts the same
  // request and gets 409, rientro_landed finds our list in force, and the run finishes as accepted
  // instead of dropping the new keys.
  if (richiesta.rotazione || dispositivi::is_server_status(e, 409)) {
    QV_CO_TRY(auto landed, co_await rientro_landed(engine, richiesta));
    if (landed) co_return co_await finish();
  }
  co_return abandon_then(std::unexpected(e));
}

boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> rientro_with_custodians(
    Engine& engine, const MaterialeDelRientro& materiale, bool pubblica_accesso) {
  QV_CO_TRY(auto identity, load_own_identity(engine));
  QV_CO_TRY(auto account, account_key_pair_for_reentry(engine));
  // Without the account key no new list can be signed, so the run ends before any request is made.
  if (!account) co_return EsitoDelRientro{TipoDelRientro::NonTitolare, std::nullopt};
  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", identity.username, true);
  if (!list) {
    const ClientError e = client_error_from_api(list.error());
    if (dispositivi::is_server_status(e, 404)) co_return EsitoDelRientro{TipoDelRientro::AccountAssente, std::nullopt};
    co_return std::unexpected(e);
  }
  // The address and the signature under our account key are checked before the list is extended,
  // because prepare_rientro signs a new list built on this one.
  if (!(list->address == identity.address)) {
    co_return std::unexpected(errore<Codice::elenco_dispositivi>("l'elenco dei dispositivi e di un altro indirizzo"));
  }
  if (auto ok = protocol::verify_device_list(*list, account->verifying); !ok) {
    co_return std::unexpected(device_list_error(ok.error()));
  }
  std::optional<RotazionePronta> rotazione;
  if (materiale.proof_kind == 0 && materiale.riserva) {
    QV_CO_TRY(auto pronta, co_await prepare_rotation(engine, identity, *account, materiale));
    rotazione = std::move(pronta);
  }
  QV_CO_TRY(auto pronto, prepare_rientro(engine, *account, *list, materiale, rotazione ? &*rotazione : nullptr,
                         pubblica_accesso));
  auto esito = co_await post_rientro(engine, pronto.richiesta, pronto.chiavi, *account, pubblica_accesso);
  // At this point post_rientro has already abandoned the first pending record. The second
  // preparation makes new keys and stores its own record, so wipe_due stays false while that one
  // is pending. The retry happens once, as it carries no rotation.
  if (!esito || esito->tipo != TipoDelRientro::CatenaSpenta || !rotazione) co_return esito;
  // The service keeps the chain switched off: once more, without the rotation.
  QV_CO_TRY(auto plain, prepare_rientro(engine, *account, *list, materiale, nullptr, pubblica_accesso));
  co_return co_await post_rientro(engine, plain.richiesta, plain.chiavi, *account, pubblica_accesso);
}

boost::asio::awaitable<std::expected<EsitoDelRientro, ClientError>> run_rientro_scoped(
    Engine& engine, const MaterialeDelRientro& materiale, bool pubblica_accesso) {
  // The guard lives in this coroutine's frame, so awaiting the run here keeps it counted to the
  // end; returning the inner awaitable directly would release it before the run began.
  RientroInCorso counted(engine);
  co_return co_await rientro_with_custodians(engine, materiale, pubblica_accesso);
}

// Always returns an error, even after a successful wipe: it is what the caller reports. The store
// stays locked from reading the waiting record to putting it back.
ClientError wipe_after_refused_rientro(Engine& engine, const ClientError& reason) {
  dispositivi::log_warning("rientro col foglio rifiutato: il magazzino torna vuoto", reason);
  auto store = engine.store.lock();
  auto waiting = store::meta_get(*store, kRientroInAttesa);
  // Taken out before the wipe, which would remove it with the rest.
  std::optional<SecretBytes> kept = waiting && *waiting ? std::optional(std::move(**waiting)) : std::nullopt;
  if (auto wiped = store::store_wipe_all(*store); !wiped) {
    const ClientError e = client_error_from_store(wiped.error());
    dispositivi::log_warning("magazzino del rientro rifiutato non svuotato", e);
    return errore<Codice::svuotamento_non_riuscito>(
        "il rientro col foglio non si e concluso, e il magazzino non si e potuto svuotare: questo telefono non si "
        "connette finche' non si svuota (" + wiped.error().text() + ")");
  }
  // Leftover media are only logged: the store is already empty, and the error returned is the
  // same.
  if (auto media = reset_media_folder(engine.media); !media) {
    dispositivi::log_warning("media del rientro rifiutato non tolti", media.error());
  }
  if (kept) (void)store::meta_put(*store, kRientroInAttesa, *kept);
  return errore<Codice::rientro_da_ripresentare>(
      "il rientro col foglio non si e concluso e da questo telefono e stato tolto tutto (" + error_text(reason) + ")");
}

// The value and the record read from it hold the seed and the index in wiping buffers, so
// both are zeroed as they go out of scope, whatever is decided.
void drop_stale_rientro_in_attesa(store::Store& store, std::uint64_t now_ms) {
  auto value = store::meta_get(store, kRientroInAttesa);
  if (!value || !*value) return;
  const auto record = protocol::json::from_json<protocol::RientroDellAccountInAttesa>(as_text(**value));
  // Kept when it parses and has not expired. With scade_ms 1000 it stays at 999 and goes at 1000;
  // without scade_ms it does not expire. A record that does not parse is deleted.
  if (record && !(record->scade_ms && now_ms >= *record->scade_ms)) return;
  (void)store::meta_delete(store, kRientroInAttesa);
}

namespace {

// What first_look decided. `letto` and `contato` are set only for Riprendi; `contato` keeps the
// re-entry counted while resume_body runs.
struct Ripresa {
  enum class Passo : std::uint8_t { Niente, Svuota, Riprendi };
  Passo passo = Passo::Niente;
  std::optional<LettoDelRientro> letto;
  std::unique_ptr<RientroInCorso> contato;
};

std::expected<Ripresa, ClientError> first_look(Engine& engine) {
  auto store = engine.store.lock();
  // Another re-entry is running and owns the pending record: resuming it as well would send and
  // install the same request twice.
  if (stato_di(engine.dispositivi).rientri.load() != 0) return std::unexpected(errore<Codice::rientro_da_concludere>());
  auto pending = store::meta_get(*store, store::kRientroInSospeso);
  QV_TRY(bool mark, read_mark(*store));
  Ripresa out;
  // The mark with no record means that an earlier re-entry failed for good and its wipe is still
  // to be done. The mark with a record still present means the outcome is open, so the record is
  // resumed.
  if (mark && pending && !pending->has_value()) {
    out.passo = Ripresa::Passo::Svuota;
    return out;
  }
  if (!pending) return from_store(pending.error());
  if (!pending->has_value()) return out;
  // Counted while the store lock is still held, so another first_look cannot find the count at
  // zero in between. If the record then proves unreadable, returning releases the count.
  auto contato = std::make_unique<RientroInCorso>(engine, store);
  auto read = read_pending(**pending);
  if (!read) return std::unexpected(errore<Codice::backup>(read.error()));
  out.passo = Ripresa::Passo::Riprendi;
  out.letto = std::move(*read);
  out.contato = std::move(contato);
  return out;
}

// Whether the log's chain of the account verifies and holds no reserve key.
boost::asio::awaitable<bool> registry_chain_without_reserve(Engine& engine, const protocol::IdentityAddress& address) {
  auto storia = co_await log_history_for_account(engine, address);
  // An unread log gives false, as does a chain that does not verify, so the second attempt with
  // the device's own proof is made only on a confirmed absence of the reserve.
  if (!storia) co_return false;
  auto chain = protocol::check_chain_against_registry(address, storia->log_keys, storia->atti, chain_now_ms(engine));
  co_return chain && !chain->armed;
}

// The emptied store's list must not come back from memory.
ClientError wipe_and_forget(Engine& engine, const ClientError& reason) {
  ClientError e = wipe_after_refused_rientro(engine, reason);
  forget_device_list_cache(engine);
  return e;
}

boost::asio::awaitable<std::expected<void, ClientError>> resume_body(Engine& engine, const LettoDelRientro& letto) {
  const bool must_empty = must_empty_store(letto.pending, letto.richiesta);
  QV_CO_TRY(auto chiavi, decode_pending_rientro(letto.pending));
  QV_CO_TRY(auto account, account_key_pair_for_reentry(engine));
  // Without the account key the record can be neither sent nor dropped here, so it is left for a
  // later run.
  if (!account) co_return std::unexpected(errore<Codice::rientro_da_concludere>());
  auto esito = co_await post_rientro(engine, letto.richiesta, chiavi, *account, letto.pending.pubblica_accesso);
  if (!esito) {
    if (dispositivi::is_transient(esito.error())) co_return std::unexpected(errore<Codice::rientro_da_concludere>());
    // A 403 is final, so post_rientro has already abandoned the record; a second run writes a new
    // one with new keys.
    if (dispositivi::is_server_status(esito.error(), 403) && proven_by_sheet(letto.richiesta) &&
        !letto.richiesta.rotazione) {
      const bool senza_riserva = co_await registry_chain_without_reserve(engine, letto.richiesta.address);
      // The sheet's proof is refused where the chain holds no reserve: this device's own proof serves.
      if (senza_riserva) {
        const MaterialeDelRientro by_this_device;
        co_return second_run_result(co_await run_rientro_scoped(engine, by_this_device, letto.pending.pubblica_accesso));
      }
    }
    co_return std::unexpected(esito.error());
  }
  // The second attempt uses the sheet again but leaves `riserva` unset, so rientro_with_custodians
  // prepares no rotation. The voucher comes from the old request and the signing key from the
  // pending record's session seed.
  if (esito->tipo == TipoDelRientro::CatenaSpenta) {
    const auto* recupero = std::get_if<protocol::ProvaDelRientro::Recupero>(&letto.richiesta.prova.value);
    auto key = decode_rientro_session_key(letto.pending);
    if (!key || !recupero) co_return std::unexpected(errore<Codice::backup>("rientro con rotazione senza la prova del foglio"));
    MaterialeDelRientro again;
    again.proof_kind = 0;
    again.buono_di_recupero = recupero->buono;
    again.chiave_di_recupero = std::move(*key);
    co_return second_run_result(co_await run_rientro_scoped(engine, again, letto.pending.pubblica_accesso));
  }
  if (esito->tipo == TipoDelRientro::AspettaLAuditor) {
    co_return std::unexpected(
        errore<Codice::backup>("il rientro aspetta che gli auditor vedano il rinnovo del foglio: non e stato scritto niente"));
  }
  // Without the sheet, an outcome such as ServerDiPrima ends the resume with no error, its record
  // being already abandoned; with the sheet it is reported as a failure.
  if (must_empty) co_return sheet_rientro_outcome(*esito);
  co_return std::expected<void, ClientError>();
}

}  // namespace

// Succeeds at once when nothing is pending. Otherwise it finishes the re-entry, wipes the store
// when that is due, or returns an error and leaves the state for the next call.
boost::asio::awaitable<std::expected<void, ClientError>> resume_pending_rientro(Engine& engine) {
  QV_CO_TRY(auto ripresa, first_look(engine));
  if (ripresa.passo == Ripresa::Passo::Niente) co_return std::expected<void, ClientError>();
  if (ripresa.passo == Ripresa::Passo::Svuota) {
    // The reason for this wipe is an earlier refusal whose own error is no longer at hand, so a
    // general one is given.
    co_return std::unexpected(
        wipe_and_forget(engine, errore<Codice::rientro_da_ripresentare>(std::string("un rifiuto di prima"))));
  }
  auto run = co_await resume_body(engine, *ripresa.letto);
  ripresa.contato.reset();
  if (run) {
    auto store = engine.store.lock();
    (void)store::meta_delete(*store, kRientroInAttesa);
    co_return std::expected<void, ClientError>();
  }
  // Asked again after the run, which may have abandoned the record. A transient failure leaves the
  // record in place, so the answer is false and only the error goes back. If the mark cannot be
  // read, that error is returned and nothing is wiped.
  QV_CO_TRY(auto due, wipe_due(engine));
  if (due) co_return std::unexpected(wipe_and_forget(engine, run.error()));
  co_return std::unexpected(run.error());
}

}  // namespace qv::client
