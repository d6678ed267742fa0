/*
 * Replaces the account key during a re-entry with the recovery sheet. Preparation checks the
 * account chain against the log, announces the new key's reset keys to the service, then enrols
 * and evaluates the PIN at the custodians. The prepared material goes to signing, which builds the
 * chain act and the new deposit. Settling runs last, noting the new enrolments, recording the
 * chain and withdrawing the old enrolments. An empty preparation means no rotation, while an error
 * ends the attempt; the refusal helpers make the same split for replies of the service.
 */
#include "dispositivi/rotazione.hpp"

#include <algorithm>

#include "dispositivi/comune.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/artefatto.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/store/account/account.hpp"

namespace qv::client {

namespace {

// Custodians are numbered 0 to 2, and this number is also the index of their reset key and
// voucher.
constexpr std::uint8_t kCustodi = 3;

// The rotation's network failures ask for the sheet again: nothing was written.
ClientError not_prepared(const ClientError& e) {
  // Other codes pass unchanged, so a refusal or a local failure keeps its own cause.
  if (e.codice() != Codice::rete) return e;
  return errore<Codice::rientro_da_ripresentare>(
      "le iscrizioni nuove presso i custodi non si sono potute preparare, e non e stato scritto niente (" +
      error_text(e) + ")");
}

// The reserve key that holds now: a renewal's once its time has come.
const Key32& reserve_now(const protocol::StatoCatena& chain, std::uint64_t now_ms) {
  // The start is inclusive: with da_ms at 1000 the pending reserve holds from 1000, while 999
  // still gives the old one. The result refers into `chain` and must not outlive it.
  if (chain.pending && now_ms >= chain.pending->da_ms) return chain.pending->riserva;
  return chain.reserve;
}

// Three keys sign the same address, time and attempt: the account key, the recovery key and the
// reserve. A change to any of these values must reach every transcript, or the signatures no
// longer speak of one request.
std::expected<protocol::RecoveryCustodiRequest, ClientError> announcement(
    const store::Identity& identity, const protocol::IdentityKeyPair& account, const MaterialeDelRientro& m,
    const Key32& tentativo, std::uint8_t assetto, std::uint64_t at_ms, std::vector<std::string> chiavi) {
  // Checked before anything is signed, because all three optionals are dereferenced below.
  if (!m.buono_di_recupero || !m.chiave_di_recupero || !m.riserva) {
    return std::unexpected(errore<Codice::backup>("rientro col foglio senza il buono o la chiave del recupero"));
  }
  const auto& a = identity.address;
  protocol::RecoveryCustodiRequest r;
  r.address = a;
  r.tentativo = tentativo;
  r.assetto = assetto;
  r.at_ms = at_ms;
  // The present account key stands as the session, and the transcript of `proof` binds it.
  r.sessione = account.verifying;
  r.proof = crypto::ed25519_sign(account.signing_seed,
                                 protocol::recovery_custodi_transcript(a, at_ms, account.verifying, tentativo, assetto));
  // Building this transcript can fail, so the result is tested before its bytes are signed.
  auto keys = protocol::chiavi_custodi_transcript(a, at_ms, tentativo, chiavi);
  if (!keys) return std::unexpected(errore<Codice::backup>("testo da firmare non valido per le chiavi dei custodi"));
  r.prova_chiavi = crypto::ed25519_sign(account.signing_seed, *keys);
  r.dal_rientro.buono = *m.buono_di_recupero;
  r.dal_rientro.firma = crypto::ed25519_sign(m.chiave_di_recupero->seme,
                                             protocol::custodi_dal_rientro_transcript(a, at_ms, tentativo, assetto, chiavi));
  // The reserve signs the recovery voucher too, which the recovery key's transcript does not take.
  r.dal_rientro.firma_riserva = crypto::ed25519_sign(
      m.riserva->seme,
      protocol::custodi_dal_rientro_riserva_transcript(a, at_ms, tentativo, assetto, chiavi, *m.buono_di_recupero));
  // Moved only here, since the transcripts above still read the keys.
  r.chiavi_custodi = std::move(chiavi);
  return r;
}

// The vouchers must bind the reset keys we made, one per custodian in order.
bool vouchers_attest(const std::vector<protocol::BuonoCustode>& buoni, const std::vector<std::string>& chiavi) {
  // The count comes first so that indexes 0 to 2 exist in `buoni`; `chiavi` must already hold
  // three keys.
  if (buoni.size() != kCustodi) return false;
  for (std::uint8_t i = 0; i < kCustodi; ++i) {
    // Position matters: vouchers for custodians 0, 2, 1 fail at index 1 even when each key is one
    // of ours.
    if (buoni[i].custode != i || buoni[i].sessione != chiavi[i]) return false;
  }
  return true;
}

// Whether the chain as the log tells it confirms the keys of the sheet; logs why not.
boost::asio::awaitable<std::optional<std::pair<protocol::StatoCatena, std::vector<protocol::AttoCatena>>>> confirmed_chain(
    Engine& engine, const store::Identity& identity, const protocol::IdentityKeyPair& account, const Key32& riserva) {
  auto storia = co_await log_history_for_account(engine, identity.address);
  // An unreadable history is no error here: the caller gets none and the re-entry can go on
  // without rotation.
  if (!storia) {
    dispositivi::log_warning("catena dell'account non letta: si rientra senza rotazione", storia.error());
    co_return std::nullopt;
  }
  auto chain = protocol::check_chain_against_registry(identity.address, storia->log_keys, storia->atti,
                                                      chain_now_ms(engine));
  if (!chain) {
    dispositivi::log_warning("catena dell'account non valida: si rientra senza rotazione",
                             client_error_from_protocol(chain.error()));
    co_return std::nullopt;
  }
  // An unarmed chain is an ordinary state, so nothing is logged.
  if (!chain->armed) co_return std::nullopt;
  // The rotation act is signed with this account key, so it has to be the one the chain names as
  // current.
  if (chain->current_key != account.verifying) {
    dispositivi::log_note("la chiave del deposito non e la corrente della catena: niente rotazione");
    co_return std::nullopt;
  }
  // A sheet made before a reserve renewal came due carries the earlier reserve, which cannot back
  // a rotation any more.
  if (reserve_now(*chain, dispositivi::local_ms(engine)) != riserva) {
    dispositivi::log_note("la riserva del deposito non e quella che vale adesso: niente rotazione");
    co_return std::nullopt;
  }
  co_return std::pair{std::move(*chain), std::move(storia->atti)};
}

}  // namespace

std::optional<RifiutoDellaCatena> chain_refusal(const trasporto::NativeResponse& reply) {
  // A reply from 200 to 299 is never a refusal, whatever its body says.
  if (reply.status >= 200 && reply.status <= 299) return std::nullopt;
  auto value = protocol::json::parse_value(trasporto::reply_text(reply));
  if (!value) return std::nullopt;
  const auto* object = value->get_if<protocol::json::Value::Object>();
  if (!object) return std::nullopt;
  RifiutoDellaCatena out;
  bool chain = false;
  // Members may come in any order, so the loop gathers them all and the verdict waits until the
  // end. If `codice` is repeated, the last one decides.
  for (const auto& m : *object) {
    if (m.key == "codice") {
      const auto* codice = m.value.get_if<std::string>();
      chain = codice && codice->size() >= 7 && codice->starts_with("catena_");
      if (chain) out.codice = *codice;
    } else if (m.key == "error") {
      if (const auto* text = m.value.get_if<std::string>()) out.error = *text;
    } else if (m.key == "fino_ms") {
      // A value of another type is passed over, leaving no time rather than refusing the whole
      // reply.
      if (const auto* ms = m.value.get_if<std::uint64_t>()) out.fino_ms = *ms;
    }
  }
  if (!chain) return std::nullopt;
  return out;
}

std::expected<EsitoDelRientro, ClientError> refusal_outcome(const RifiutoDellaCatena& refusal) {
  using TipoDellaRotazione = EsitoDelRientro::Tipo;
  // The switched-off chain and the wait for the auditor are outcomes, not errors. A wait with
  // fino_ms 5000 keeps 5000, and one without a time stays without.
  if (refusal.codice == "catena_spenta") return EsitoDelRientro{TipoDellaRotazione::CatenaSpenta, std::nullopt};
  if (refusal.codice == "catena_attesa_auditor") return EsitoDelRientro{TipoDellaRotazione::AspettaLAuditor, refusal.fino_ms};
  // The service demands a rotation that the request did not carry, so repeating the same request
  // would not help.
  if (refusal.codice == "catena_richiede_rotazione") {
    return std::unexpected(errore<Codice::backup>("l'account ha una riserva ma il foglio non la porta: il rientro col foglio deve "
                                  "ruotare la chiave, e non e stato scritto niente"));
  }
  return std::unexpected(
      errore<Codice::backup>("il server non ha accettato la rotazione della chiave dell'account, e non ha scritto niente: " +
             refusal.error));
}

// The caller must have set `materiale.riserva`, which is dereferenced at once. Nothing is stored
// here: the new keys live only in the returned value until the caller keeps them.
boost::asio::awaitable<std::expected<std::optional<RotazionePronta>, ClientError>> prepare_rotation(
    Engine& engine, const store::Identity& identity, const protocol::IdentityKeyPair& account,
    const MaterialeDelRientro& materiale) {
  auto confirmed = co_await confirmed_chain(engine, identity, account, materiale.riserva->pubblica);
  // This is a success holding no rotation, distinct from the errors returned further down.
  if (!confirmed) co_return Result<std::optional<RotazionePronta>>();
  // The rotation ends by writing a new deposit: without a writer every custodian request
  // would spend enrolments and a PIN try on a rotation bound to fail.
  if (auto missing = stato_di(engine.dispositivi).esportazione->missing()) co_return std::unexpected(errore<Codice::backup>(std::move(*missing)));

  RotazionePronta out;
  out.catena = std::move(confirmed->first);
  out.atti = std::move(confirmed->second);
  // The signing seed and the DH secret are drawn separately; only the verifying key is derived.
  out.account_nuovo.signing_seed = dispositivi::random_key();
  out.account_nuovo.verifying = crypto::ed25519_public_from_seed(out.account_nuovo.signing_seed);
  out.account_nuovo.dh_secret = dispositivi::random_key();
  // The raw bytes go into the signed transcripts, while the hex form is kept to compare with the
  // answer and to name the attempt in the signed rotation.
  Key32 tentativo{};
  system_random().fill(tentativo);
  out.tentativo = to_hex(tentativo);
  // 1 when the engine has custodians of its own, 0 otherwise. The answer must repeat the same
  // value.
  out.assetto = engine.custodians.empty() ? 0 : 1;
  std::vector<std::string> chiavi;
  for (std::uint8_t i = 0; i < kCustodi; ++i) {
    // Each reset key follows from the new signing seed and the custodian's index, so it can be
    // derived again from the seed alone.
    chiavi.push_back(to_hex(custodian_key_pair(out.account_nuovo.signing_seed, i).pubblica));
  }
  // `chiavi` is copied into the body because the vouchers and the PIN step still need it.
  QV_CO_TRY(auto body, announcement(identity, account, materiale, tentativo, out.assetto, dispositivi::local_ms(engine),
                       chiavi));

  auto reply = co_await trasporto::api_request(
      *engine.net,
      dispositivi::post_json(*engine.net, "/v2/recovery/custodi", protocol::json::to_json(body), Ambito::Rientro));
  if (reply) {
    // Looked for before the reply is read as a record, which would lose the difference between a
    // switched-off chain and other failures. A request that got no reply skips this and fails at
    // the read below.
    if (auto refusal = chain_refusal(*reply)) {
      if (refusal->codice == "catena_spenta") co_return Result<std::optional<RotazionePronta>>();
      co_return std::unexpected(
          errore<Codice::backup>("il server non prepara le iscrizioni nuove presso i custodi, e non e stato scritto niente: " +
                 refusal->error));
    }
  }
  auto answer = dispositivi::read_record<protocol::RecoveryCustodiResponse>(std::move(reply));
  if (!answer) co_return std::unexpected(not_prepared(client_error_from_api(answer.error())));
  // Vouchers of another attempt would not match the transcripts just signed.
  if (answer->tentativo != out.tentativo || answer->assetto != out.assetto) {
    co_return std::unexpected(errore<Codice::backup>("il server ha risposto per un altro tentativo o assetto del recupero"));
  }
  // Tested before the first custodian is contacted, so no enrolment is made under a reset key that
  // is not ours.
  if (!vouchers_attest(answer->buoni, chiavi)) {
    co_return std::unexpected(errore<Codice::backup>("il server non ha attestato le chiavi di azzeramento nuove presso i custodi"));
  }

  // Enrolment comes before the PIN evaluation, and both use the same vouchers, assetto and new
  // seed. A network failure in either asks for the sheet again.
  auto nuove = co_await enrol_at_custodians(engine, answer->buoni, out.assetto, out.account_nuovo.signing_seed);
  if (!nuove) co_return std::unexpected(not_prepared(nuove.error()));
  auto pin = co_await evaluate_pin(engine, answer->buoni, out.assetto, out.account_nuovo.signing_seed, chiavi,
                                   identity.address, std::string_view(materiale.pin.data(), materiale.pin.size()));
  if (!pin) co_return std::unexpected(not_prepared(pin.error()));
  out.nuove = std::move(*nuove);
  out.chiave_pin = std::move(*pin);
  // The old enrolments are rebuilt from the current vouchers with the old assetto, not the new
  // one, so that settling can withdraw them.
  for (const auto& buono : materiale.buoni_attuali) {
    out.vecchie.push_back({buono.custode, materiale.assetto_attuale, buono.pseudonimo, true});
  }
  co_return Result<std::optional<RotazionePronta>>(std::move(out));
}

std::expected<RotazioneFirmata, ClientError> sign_rotation(Engine& engine, const store::Identity& identity,
                                                           const protocol::IdentityKeyPair& account,
                                                           const ChiaveEd25519& riserva, const RotazionePronta& pronta,
                                                           const Uuid& device, std::uint64_t now_ms) {
  RotazioneFirmata out;
  // The rotation replaces the reserve together with the account key, so the act and the deposit
  // must both use this one seed.
  out.riserva_nuova = dispositivi::random_key();
  const auto& chain = pronta.catena;
  // Old account key, old reserve, new account key and new reserve all enter the act, which follows
  // the chain's present count and head. If the chain has grown since preparation, the act no
  // longer continues it.
  protocol::AttoCatena act = protocol::make_chain_act(
      identity.address, chain.count, chain.head, protocol::SpecieAtto::Rotazione,
      protocol::identity_public_keys(pronta.account_nuovo), now_ms, &account.signing_seed, &riserva.seme,
      pronta.account_nuovo.signing_seed, out.riserva_nuova);
  // Applied to a copy, leaving the prepared chain as it was. This proves that the act is
  // acceptable before the deposit is written, and yields the count and head that follow it.
  protocol::StatoCatena after = chain;
  if (auto applied = protocol::apply_chain_act(after, act, chain_now_ms(engine)); !applied) {
    return std::unexpected(errore<Codice::key_transparency>(applied.error().text()));
  }
  out.atti = pronta.atti;
  out.atti.push_back(act);
  out.testa = {after.count, after.head};
  // The deposit takes the new identity, the new PIN key and the new reserve, matching what the act
  // declares.
  auto deposit = write_backup_artefact(engine, identity.address, identity.username, device, pronta.account_nuovo,
                                       pronta.chiave_pin, ed25519_from_seed(out.riserva_nuova));
  if (!deposit) return std::unexpected(deposit.error());
  // `out.atti` already has its own copy, so the act can be moved.
  out.rotazione.atto = std::move(act);
  out.rotazione.deposito = to_hex(*deposit);
  out.rotazione.custodi = protocol::CustodiDellaRotazione{pronta.tentativo, pronta.assetto};
  return out;
}

// The current key alone would not prove that our act was taken, so its hash must also stand at its
// index. With five hashes, numero 4 can match and numero 5 is out of range. A later rotation makes
// this false, since the current key has moved on.
bool chain_shows_rotation(const protocol::StatoCatena& chain, const protocol::AttoCatena& act) {
  return chain.current_key == act.chiave.verifying && act.numero < chain.act_hashes.size() &&
         chain.act_hashes[act.numero] == protocol::catena_act_hash(act);
}

boost::asio::awaitable<void> settle_rotated_rientro(Engine& engine, const protocol::RientroRequest& richiesta,
                                                    const ChiaviDelRientro& chiavi,
                                                    const protocol::IdentityKeyPair& account_before) {
  // Noted before the log is read and the old enrolments are withdrawn, so an interruption there
  // still leaves the new ones on record.
  if (chiavi.custodi) {
    if (auto noted = set_iscrizioni_attuali(engine, chiavi.custodi->nuove); !noted) {
      dispositivi::log_warning("iscrizioni nuove ai custodi non annotate", noted.error());
    }
  }
  if (richiesta.rotazione) {
    // Our own copy of the acts is stored first; a failed read of the log then does not lose them.
    if (chiavi.atti) store_own_chain_acts(engine, *chiavi.atti);
    const auto& act = richiesta.rotazione->atto;
    auto storia = co_await log_history_for_account(engine, richiesta.address);
    if (!storia) {
      dispositivi::log_warning("catena ruotata non riletta: la testa si ricordera dopo", storia.error());
    } else if (auto chain = protocol::check_chain_against_registry(richiesta.address, storia->log_keys, storia->atti,
                                                                   chain_now_ms(engine));
               !chain) {
      dispositivi::log_warning("catena ruotata che non verifica: non la si ricorda",
                               client_error_from_protocol(chain.error()));
    } else if (chain_shows_rotation(*chain, act)) {
      // The log's acts take the place of ours only once they verify and show the rotation.
      store_own_chain_acts(engine, storia->atti);
      // The store is locked after the wait on the log, and nothing in this branch suspends while
      // the lock is held.
      auto store = engine.store.lock();
      (void)store::catena_account_record_put(*store, store::kCatenaPropria, {chain->count, chain->head}, std::nullopt);
    } else {
      dispositivi::log_note("il registro non ha in testa la nostra rotazione: non la si ricorda");
    }
  }
  if (chiavi.custodi) {
    // Withdrawal uses the identity from before the rotation, so the caller has to keep it until
    // this point.
    co_await withdraw_enrolments(engine, chiavi.custodi->vecchie, account_before);
    // Written again after the withdrawal, so the list ends with the new enrolments.
    if (auto noted = set_iscrizioni_attuali(engine, chiavi.custodi->nuove); !noted) {
      dispositivi::log_warning("iscrizioni nuove ai custodi non annotate", noted.error());
    }
  }
}

}  // namespace qv::client
