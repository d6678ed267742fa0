/*
 * Joins this device to an existing account through a one-time code, and can wipe it again.
 * prepara_collegamento makes fresh keys, returns their public halves as code text and keeps the
 * secrets in two in-memory slots, the current code and the one before. ritira_collegamento asks
 * the server for an answer to each usable code; when one arrives it opens the envelope, checks the
 * account's device list, writes settings, uploads prekeys and saves the identity last. The absence
 * of a stored identity is checked again after each network wait that precedes a write, because the
 * store is not locked meanwhile.
 */
#include "dispositivi/collegamento.hpp"

#include <algorithm>
#include <vector>

#include "dispositivi/comune.hpp"
#include "dispositivi/distacco_interno.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/passa_dal_server.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/api/prechiavi.hpp"
#include "qv/trasporto/api/richiesta_api.hpp"
#include "qv/trasporto/prechiavi/generazione.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {


// 366 days of 86,400,000 ms: how far past the local clock a setting's generation may lie before
// merge_passa_dal_server disregards it.
constexpr std::uint64_t kAnnoBisestileMs = 31'622'400'000;

// Shapes random bytes into an X25519 scalar: the low three bits of byte 0 are cleared, so the
// scalar is a multiple of 8, and the top two bits of byte 31 become 01. A byte 31 of 0xFF turns
// into 0x3F and then 0x7F.
SecretKey32 clamped_secret() {
  SecretKey32 out = dispositivi::random_key();
  out.mut()[0] &= 0xF8;
  out.mut()[31] &= 0x3F;
  out.mut()[31] |= 0x40;
  return out;
}

// A clock set back counts as age zero. Created at 5000 and read at 4000, the unsigned subtraction
// would otherwise wrap to a huge age and expire the code at once.
std::uint64_t age(std::uint64_t now_ms, const PreparazioneCollegamento& p) {
  return now_ms > p.created_ms ? now_ms - p.created_ms : 0;
}

// A negative duration means no expiry, and is tested before the cast would turn it into a huge
// number. Otherwise a code can be picked up for twice its duration: with 60,000 ms, an age of
// 120,000 still passes and 120,001 does not.
bool still_usable(std::int64_t durata, std::uint64_t now_ms, const PreparazioneCollegamento& p) {
  return durata < 0 || age(now_ms, p) <= 2 * static_cast<std::uint64_t>(durata);
}

// The mailbox name is the public signing key in hex, so the signature made in pick_up can be
// checked against the name itself.
std::string mailbox(const PreparazioneCollegamento& p) { return to_hex(p.identita->verifying); }

// lista holds the newest code first. scaduto refers to the current code being past one duration,
// which does not exclude it from lista.
struct Candidati {
  std::vector<PreparazioneCollegamento> lista;
  bool scaduto = false;
};

// Copies the slots out under their lock so that the network calls afterwards run without it; the
// copies share the key pair through its shared pointer. With a duration of 60,000 ms and a current
// code aged 90,000, the result both lists the code and marks it expired.
std::expected<Candidati, ClientError> pick_candidates(Engine& engine, std::uint64_t now_ms) {
  const std::int64_t durata = *stato_di(engine.dispositivi).durata_collegamento_ms.lock();
  auto slots = stato_di(engine.dispositivi).preparazioni.lock();
  if (!slots->corrente) return std::unexpected(errore<Codice::collegamento_scaduto>());
  Candidati out;
  if (still_usable(durata, now_ms, *slots->corrente)) out.lista.push_back(*slots->corrente);
  if (slots->precedente && still_usable(durata, now_ms, *slots->precedente)) out.lista.push_back(*slots->precedente);
  out.scaduto = durata >= 0 && age(now_ms, *slots->corrente) > static_cast<std::uint64_t>(durata);
  return out;
}

// An empty optional means that no envelope is waiting for this code, which is not an error;
// ritira_collegamento then tries the next candidate.
boost::asio::awaitable<std::expected<std::optional<std::string>, ClientError>> pick_up(
    Engine& engine, const PreparazioneCollegamento& p) {
  const std::string casella = mailbox(p);
  const protocol::RitiraCollegamentoRequest body{
      casella, crypto::ed25519_sign(p.identita->signing_seed, protocol::ritiro_collegamento_transcript(casella))};
  auto answer = co_await dispositivi::post_record<protocol::RitiraCollegamentoResponse>(
      *engine.net, "/v1/collegamento/ritira", protocol::json::to_json(body), Ambito::Altro);
  if (!answer) co_return from_api(answer.error());
  co_return std::move(answer->busta);
}

// Accepts the server's list when it names the envelope's address, verifies under the account key
// and has an active entry with this device's id and keys. account_key comes out of the opened
// envelope, so a list signed with another key is refused.
std::expected<void, ClientError> check_list(const protocol::SignedDeviceList& list, const protocol::Busta& busta,
                                            const Key32& account_key, const protocol::IdentityKeyPair& identita) {
  auto refuse = [](std::string detail) { return std::unexpected(errore<Codice::elenco_dispositivi>(std::move(detail))); };
  if (!(list.address == busta.address)) return refuse("l'elenco del server e di un altro account rispetto alla risposta al codice");
  if (auto ok = protocol::verify_device_list(list, account_key); !ok) return refuse(ok.error().text());
  auto entry = std::find_if(list.devices.begin(), list.devices.end(),
                            [&](const protocol::DeviceEntry& e) { return e.active() && e.id == busta.device; });
  if (entry == list.devices.end()) return refuse("questo dispositivo non risulta nell'elenco dell'account");
  // The public DH key is recomputed from the secret, so a match shows that the list names keys
  // this device can actually use.
  const protocol::IdentityPublic mine{identita.verifying, crypto::x25519_public(identita.dh_secret)};
  if (!(entry->identity == mine)) return refuse("l'elenco attribuisce a questo dispositivo un'altra chiave");
  return {};
}

// An identity that cannot be read counts as present.
bool identity_present(store::Store& store) {
  auto exists = store::identity_exists(store);
  return !exists || *exists;
}

std::expected<void, ClientError> refuse_when_identity(store::Store& store) {
  if (identity_present(store)) return std::unexpected(errore<Codice::profilo_non_vuoto>());
  return {};
}

// The later generation wins; at an equal non-zero one, on wins over off.
store::Result<void> merge_passa_dal_server(Contatti& contatti, store::Store& store,
                                          const protocol::PassaDalServer& incoming, std::uint64_t now_ms) {
  const std::uint64_t limite = now_ms + kAnnoBisestileMs;
  // A generation too far ahead is ignored without an error, because once stored it would outrank
  // later, ordinary changes.
  if (incoming.generazione > limite) return {};
  QV_TRY(auto stored, store::get_passa_dal_server(store));
  // A stored generation beyond the limit counts as 0, so a plausible incoming one can replace it.
  const std::uint64_t s = stored.generazione > limite ? 0 : stored.generazione;
  // With 5 stored as off, an incoming 5 that is on is adopted; with 5 stored as on, an incoming 5
  // that is off is not. Two zeros change nothing.
  const bool adopt = incoming.generazione > s ||
                     (incoming.generazione == s && s != 0 && incoming.accesa && !stored.acceso);
  if (!adopt) return {};
  return contatti.write_passa_dal_server(store, {incoming.generazione, incoming.accesa});
}

store::Result<void> write_settings(store::Store& store, const protocol::Busta& busta) {
  QV_TRY_VOID(store::device_id_put(store, busta.device));
  // An access key that is not exactly 32 bytes of hex is left unstored and does not stop the
  // linking. The decoded buffer is wiped once its bytes are in SecretBytes.
  if (auto access = from_hex(busta.access_key); access && access->size() == 32) {
    const SecretBytes chiave(access->begin(), access->end());
    secure_wipe(access->data(), access->size());
    QV_TRY_VOID(store::meta_put(store, "access_key", chiave));
  }
  const std::uint8_t sealed = busta.sealed_from_anyone ? 1 : 0;
  QV_TRY_VOID(store::meta_put(store, "sealed_from_anyone", ByteView(&sealed, 1)));
  QV_TRY_VOID(store::meta_put(store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&busta.chi_puo_aggiungermi_ai_gruppi, 1)));
  return store::meta_put(store, "chi_puo_chiamarmi", ByteView(&busta.chi_puo_chiamarmi, 1));
}

store::Result<void> adopt_profile(store::Store& store, const protocol::Busta& busta,
                                  const protocol::SignedDeviceList& list) {
  // When the merge does not adopt the received profile, the steps below are skipped too, since
  // they all record that profile's version or content.
  QV_TRY(auto adopted, store::merge_received_profile(store, *busta.profilo));
  if (!adopted) return {};
  QV_TRY_VOID(store::take_name_to_announce(store, busta.profilo->versione));
  std::vector<Uuid> siblings;
  // Collects the active devices except this one: from A, B, a switched-off C and this device,
  // siblings gets A and B.
  for (const auto& e : list.devices) {
    if (e.active() && e.id != busta.device) siblings.push_back(e.id);
  }
  QV_TRY_VOID(store::note_name_told_to_siblings(store, busta.profilo->versione, siblings));
  QV_TRY_VOID(store::profilo_update(store, *busta.profilo));
  return {};
}

// Groups the account key, profile, relay setting and identity in one write transaction, so a
// failing step does not leave part of them behind. identity_save comes last, and its record is
// what has_stored_identity looks for.
store::Result<void> install_identity(Contatti& contatti, store::Store& store, const protocol::Busta& busta,
                                     const Key32& account_key, const protocol::SignedDeviceList& list,
                                     const protocol::IdentityKeyPair& identita, std::uint64_t now_ms) {
  return store::in_write_transaction(store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY_VOID(store::chiave_account_init(s, account_key));
    // The list may hold no entry with the account key; the holder is then left unrecorded and the
    // linking goes on.
    if (auto holder = protocol::identity_with_key(list, account_key)) QV_TRY_VOID(store::identita_account_put(s, *holder));
    if (busta.profilo) QV_TRY_VOID(adopt_profile(s, busta, list));
    if (busta.passa_dal_server) QV_TRY_VOID(merge_passa_dal_server(contatti, s, *busta.passa_dal_server, now_ms));
    return store::identity_save(s, busta.address, busta.username, identita.signing_seed, identita.dh_secret);
  });
}

// Turns an opened envelope into a linked device and returns the account address as text. p refers
// to an element in the frame of ritira_collegamento, which stays alive while it awaits this
// coroutine.
boost::asio::awaitable<std::expected<std::string, ClientError>> complete_with(Engine& engine,
                                                                             const PreparazioneCollegamento& p,
                                                                             const std::string& envelope,
                                                                             std::uint64_t now_ms) {
  auto busta = protocol::open_provisioning_envelope(p.segreto_di_messa_in_servizio, p.codice, envelope);
  if (!busta) co_return std::unexpected(client_error_from_protocol(busta.error()));
  auto key_bytes = from_hex(busta->chiave_account);
  if (!key_bytes) co_return std::unexpected(errore<Codice::collegamento_illeggibile>());
  auto account_key = crypto::verifying_key_from_bytes(*key_bytes);
  if (!account_key) co_return std::unexpected(errore<Codice::collegamento_illeggibile>());

  auto list = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", busta->username, false);
  if (!list) co_return from_api(list.error());
  QV_CO_TRY_VOID(check_list(*list, *busta, *account_key, *p.identita));

  // The lambda limits the store lock to this block, so it is released before the upload is
  // awaited. If that upload fails, settings and prekeys stay in the store but no identity does,
  // and the device still counts as unlinked.
  std::expected<trasporto::PrekeySet, ClientError> bundle = [&]() -> std::expected<trasporto::PrekeySet, ClientError> {
    auto store = engine.store.lock();
    QV_TRY_VOID(refuse_when_identity(*store));
    if (auto written = write_settings(*store, *busta); !written) return from_store(written.error());
    auto made = trasporto::make_prekey_set(*store, busta->address, busta->device, p.identita->signing_seed,
                                           engine.config.one_time_prekeys, now_ms);
    if (!made) return from_store(made.error());
    return std::move(*made);
  }();
  if (!bundle) co_return std::unexpected(bundle.error());

  auto upload = trasporto::build_key_upload(p.identita->signing_seed, busta->address, busta->device,
                                            bundle->one_time_prekeys, bundle->kem_one_time);
  upload.signed_prekey = bundle->signed_prekey;
  upload.kem_last_resort = bundle->kem_last_resort;
  if (auto sent = co_await trasporto::upload_prekeys(*engine.net, upload); !sent) co_return from_api(sent.error());

  {
    // Checks again under a new lock, because another operation may have stored an identity during
    // the upload.
    auto store = engine.store.lock();
    QV_CO_TRY_VOID(refuse_when_identity(*store));
    auto installed = install_identity(engine.contatti, *store, *busta, *account_key, *list, *p.identita, now_ms);
    if (!installed) co_return from_store(installed.error());
  }
  co_return protocol::address_to_text(busta->address);
}

}  // namespace

bool has_stored_identity(Engine& engine) {
  auto store = engine.store.lock();
  return identity_present(*store);
}

// Drops the slots' hold on the keys; a copy taken by pick_candidates keeps its key pair alive
// until that attempt ends.
void clear_link_preparations(Engine& engine) {
  auto slots = stato_di(engine.dispositivi).preparazioni.lock();
  slots->corrente.reset();
  slots->precedente.reset();
}

std::expected<std::string, ClientError> prepara_collegamento(Engine& engine, std::uint64_t now_ms) {
  if (has_stored_identity(engine)) return std::unexpected(errore<Codice::profilo_non_vuoto>());
  const std::int64_t durata = *stato_di(engine.dispositivi).durata_collegamento_ms.lock();
  auto identita = std::make_shared<protocol::IdentityKeyPair>();
  identita->signing_seed = dispositivi::random_key();
  identita->verifying = crypto::ed25519_public_from_seed(identita->signing_seed);
  identita->dh_secret = clamped_secret();
  PreparazioneCollegamento p{identita, clamped_secret(), {}, now_ms};
  const Key32 dh = crypto::x25519_public(identita->dh_secret);
  const Key32 provisioning = crypto::x25519_public(p.segreto_di_messa_in_servizio);
  // The code carries three public keys of 32 bytes: signing at 0 to 31, DH at 32 to 63,
  // provisioning at 64 to 95. Their secrets stay in p.
  std::copy(identita->verifying.begin(), identita->verifying.end(), p.codice.begin());
  std::copy(dh.begin(), dh.end(), p.codice.begin() + 32);
  std::copy(provisioning.begin(), provisioning.end(), p.codice.begin() + 64);
  std::string text = protocol::device_link_code_text(p.codice);

  auto slots = stato_di(engine.dispositivi).preparazioni.lock();
  // Keeps one earlier code, so an answer to a code that was just replaced can still be collected.
  // After codes A, B and C in quick succession, C is current, B is the previous one and A is gone.
  slots->precedente.reset();
  if (slots->corrente && still_usable(durata, now_ms, *slots->corrente)) slots->precedente = std::move(slots->corrente);
  slots->corrente = std::move(p);
  return text;
}

// Yields the account address once linked, an empty optional while no answer has come, or an error.
// A network error on one candidate ends the call without trying the next.
boost::asio::awaitable<std::expected<std::optional<std::string>, ClientError>> ritira_collegamento(
    Engine& engine, std::uint64_t now_ms) {
  if (has_stored_identity(engine)) {
    clear_link_preparations(engine);
    co_return std::unexpected(errore<Codice::profilo_non_vuoto>());
  }
  QV_CO_TRY(auto candidati, pick_candidates(engine, now_ms));
  for (const auto& p : candidati.lista) {
    QV_CO_TRY(auto envelope, co_await pick_up(engine, p));
    if (!envelope) continue;
    // A code is used up as soon as its envelope arrives. If complete_with then fails, the next
    // call finds no current slot and reports the code as expired, so a new code is needed. p stays
    // valid because it refers to the copied list.
    clear_link_preparations(engine);
    QV_CO_TRY(auto linked, co_await complete_with(engine, p, *envelope, now_ms));
    co_return std::optional<std::string>(std::move(linked));
  }
  // Expiry is reported after the mailboxes were asked, so a late answer still wins over it.
  if (candidati.scaduto) co_return std::unexpected(errore<Codice::collegamento_scaduto>());
  co_return std::optional<std::string>();
}

// key_holder_may_leave can refuse; the cache and the store are then left as they were, though
// pending link codes are already gone.
boost::asio::awaitable<std::expected<void, ClientError>> dimentica_questo_dispositivo(Engine& engine) {
  clear_link_preparations(engine);
  QV_CO_TRY_VOID(co_await dispositivi::key_holder_may_leave(engine));
  // The old account's list must not answer for the empty store.
  forget_device_list_cache(engine);
  co_return dispositivi::wipe_this_device(engine);
}

}  // namespace qv::client
