// Devices, device lists, prekeys and key bundles, access keys and sealed sends.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "comune.hpp"
#include "corpi.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"

namespace qv::servizio {
namespace {

using protocol::IdentityAddress;

// The account a GET names: by `aci` in the query, or by user name in `x-qv-utente`; for a
// request that only reads it.
const AccountServito* account_letto(const Dati& d, const Richiesta& r) {
  // When `aci` is present it decides alone: one that does not parse gives null, and the user name
  // header is not tried.
  if (const auto aci = r.parametro("aci")) {
    const auto id = Uuid::parse(*aci);
    if (!id) return nullptr;
    return d.guarda_aci(*id);
  }
  if (const auto nome = r.intestazione("x-qv-utente")) return d.guarda_nome(*nome);
  return nullptr;
}

// The same account, for a request that may change it.
AccountServito* account_chiesto(Dati& d, const Richiesta& r) {
  // The lookup goes through the read-only path first, and only an account that was found is asked
  // for again in its changeable form, by address.
  const AccountServito* account = account_letto(d, r);
  return account ? d.trova(account->indirizzo) : nullptr;
}

// The transcript is built from the key's kind, the address and the device as well as the public
// bytes, so a signature made for one kind or one device does not serve for another.
bool prechiave_firmata(const protocol::IdentityPublic& identita, std::string_view specie, const IdentityAddress& a,
                       const Uuid& device, ByteView pubblica, const Sig64& firma) {
  return firma_valida(identita.verifying, protocol::prekey_sig_transcript(specie, a, device, pubblica), firma);
}

// The service keys each device's prekeys by id: a batch may not bring back an id it holds, a
// last-resort key must say so and a one-time one must not.
std::optional<Risposta> prechiavi_in_conflitto(const DispositivoServito& tenute, const protocol::UploadKeysRequest& corpo) {
  // Each set starts with the ids already held and then takes the batch's ids one by one, so a
  // single failed insert catches both a clash with a held key and a repeat inside the batch. With
  // 1 and 2 held, a batch of 3, 3 fails at the second 3.
  std::set<std::uint32_t> una_volta;
  for (const auto& k : tenute.una_volta) una_volta.insert(k.id);
  std::set<std::uint32_t> kem;
  for (const auto& k : tenute.kem_una_volta) kem.insert(k.id);
  // The last-resort id that will stand after this upload: the batch's if it brings one, otherwise
  // the held one. One-time KEM keys are compared with it below, since they share one id space with
  // it.
  const auto riserva = corpo.kem_last_resort ? std::optional(corpo.kem_last_resort->id)
                                             : (tenute.kem_riserva ? std::optional(tenute.kem_riserva->id) : std::nullopt);
  if (corpo.kem_last_resort && (!corpo.kem_last_resort->last_resort || kem.contains(corpo.kem_last_resort->id))) {
    return rifiuto(400, "prechiave_ripetuta", "la prechiave KEM di riserva non e una riserva nuova");
  }
  for (const auto& k : corpo.one_time_prekeys) {
    if (!una_volta.insert(k.id).second) return rifiuto(400, "prechiave_ripetuta", "una prechiave usa e getta ripete un id");
  }
  for (const auto& k : corpo.kem_one_time) {
    if (k.last_resort || k.id == riserva || !kem.insert(k.id).second) {
      return rifiuto(400, "prechiave_ripetuta", "una prechiave KEM usa e getta ripete un id");
    }
  }
  return std::nullopt;
}

}  // namespace

Risposta pubblica_elenco(Dati& d, const Richiesta& r, bool senza_capacita) {
  auto corpo = leggi<protocol::PubblicaElenco>(r.corpo);
  if (!corpo) return corpo.error();
  auto& elenco = corpo->device_list;
  AccountServito* account = d.trova(elenco.address);
  if (!account) return account_sconosciuto();
  if (!protocol::verify_device_list(elenco, account->chiave)) return firma_non_valida();
  // Capabilities are kept only under the account key's second signature.
  const bool dichiarate = std::ranges::any_of(elenco.devices, [](const auto& e) { return e.capacita != 0; });
  // Refused both ways: a nonzero capability without the second signature, and a second signature
  // over a list whose capabilities are all zero.
  if (dichiarate != elenco.firma_capacita.has_value()) {
    return rifiuto(400, "capacita_non_firmate", "le capacita' dei dispositivi e la loro firma non vanno insieme");
  }
  // The transcript includes the list's first signature, which ties the capabilities to this exact
  // list: the same second signature does not fit another one.
  if (elenco.firma_capacita &&
      !firma_valida(account->chiave, protocol::capacita_transcript(elenco.address, elenco.epoch, elenco.devices,
                                                                   elenco.issued_at_ms, elenco.signature),
                    *elenco.firma_capacita)) {
    return firma_non_valida();
  }
  // The new list is judged against the one still held, so this has to run before the move below.
  // On failure the account is left unchanged.
  if (auto ok = protocol::check_device_list_update(elenco, account->chiave, &account->elenco); !ok) {
    return rifiuto(409, "elenco_superato", ok.error().text());
  }
  // try_emplace gives a new device an empty record and leaves a known device's prekeys alone;
  // assigning here would wipe them at each new list.
  for (const auto& e : elenco.devices) account->dispositivi.try_emplace(e.id);
  // Only the signature is dropped; the capability values stay in the entries, so readers get a
  // list whose capabilities are no longer covered.
  if (senza_capacita) elenco.firma_capacita.reset();
  account->elenco = std::move(elenco);
  return vuoto();
}

Risposta leggi_elenco(const Dati& d, const Richiesta& r, bool falsificato) {
  const AccountServito* account = account_letto(d, r);
  if (!account) return account_sconosciuto();
  if (!falsificato) return come_json(account->elenco);
  // The bit is flipped in a copy, so the held list keeps its good signature and later honest reads
  // still verify.
  auto falso = account->elenco;
  falso.signature[0] ^= 0x01;
  return come_json(falso);
}

// Every check comes before the first key is stored, so a refused batch adds none of its keys, not
// even those that were in order.
Risposta carica_chiavi(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::UploadKeysRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const protocol::DeviceEntry* voce = dispositivo_attivo(*account, corpo->device);
  if (!voce) return rifiuto(403, "dispositivo_revocato", "il dispositivo non e nell'elenco attivo");
  // The proof covers the sizes of the two one-time lists, so a batch with a key added or dropped
  // after signing no longer matches.
  const Bytes testo = protocol::upload_keys_transcript(corpo->address, corpo->device, corpo->one_time_prekeys.size(),
                                                       corpo->kem_one_time.size());
  if (!firma_valida(voce->identity.verifying, testo, corpo->proof)) return firma_non_valida();
  const auto& a = corpo->address;
  const auto& id = corpo->device;
  if (corpo->signed_prekey &&
      !prechiave_firmata(voce->identity, protocol::kSignedPreKeyKind, a, id, corpo->signed_prekey->public_key,
                         corpo->signed_prekey->signature)) {
    return rifiuto(400, "prechiave_non_firmata", "la prechiave firmata non porta la firma del dispositivo");
  }
  // These pointers look into the request, so that the last-resort key and the one-time ones go
  // through one check. The keys may be moved out only after the loop.
  std::vector<const protocol::KemPreKey*> kem;
  if (corpo->kem_last_resort) kem.push_back(&*corpo->kem_last_resort);
  for (const auto& k : corpo->kem_one_time) kem.push_back(&k);
  for (const auto* k : kem) {
    if (!prechiave_firmata(voce->identity, protocol::kKemPreKeyKind, a, id, k->public_key, k->signature)) {
      return rifiuto(400, "prechiave_non_firmata", "una prechiave KEM non porta la firma del dispositivo");
    }
  }
  auto& dispositivo = account->dispositivi[id];
  if (auto conflitto = prechiavi_in_conflitto(dispositivo, *corpo)) return std::move(*conflitto);
  // A linked device has entered once it publishes its own keys.
  if (const auto fase = d.fasi_collegamento.find(to_hex(voce->identity.verifying));
      fase != d.fasi_collegamento.end() && fase->second != protocol::StatoCollegamento::Spento) {
    fase->second = protocol::StatoCollegamento::Entrato;
  }
  // The signed and last-resort keys replace the held ones only when the batch brings them.
  // One-time keys are added at the back, while dai_chiavi takes from the front, so the oldest are
  // spent first.
  if (corpo->signed_prekey) dispositivo.firmata = corpo->signed_prekey;
  if (corpo->kem_last_resort) dispositivo.kem_riserva = corpo->kem_last_resort;
  for (auto& k : corpo->one_time_prekeys) dispositivo.una_volta.push_back(k);
  for (auto& k : corpo->kem_one_time) dispositivo.kem_una_volta.push_back(std::move(k));
  return come_json(protocol::KeyCountResponse{dispositivo.una_volta.size(), dispositivo.kem_una_volta.size()});
}

// Reading a bundle spends keys: each call takes up to one one-time prekey and one one-time KEM key
// from every device it includes. That is why it needs the changeable account although it answers a
// GET.
Risposta dai_chiavi(Dati& d, const Richiesta& r, Vista vista, const Controlli& c) {
  AccountServito* account = account_chiesto(d, r);
  if (!account) return account_sconosciuto();
  // The log is searched under the name the request used: the aci label when `aci` was given,
  // otherwise the user name's. The proof then speaks for what the client asked about.
  const auto etichetta = r.parametro("aci") || !account->nome_utente
                             ? protocol::KtLabel{protocol::KtLabel::Aci{account->indirizzo.aci}}
                             : protocol::kt_username_label(*account->nome_utente);
  // Looked up before the loop, so that a missing log entry costs the devices no one-time keys.
  const auto voce = d.kt.ultima(vista, etichetta);
  if (!voce) return rifiuto(404, "account_sconosciuto", "nessuna voce nel registro");
  protocol::KeyBundleResponse out;
  for (const auto& e : account->elenco.devices) {
    if (!e.active()) continue;
    auto& dispositivo = account->dispositivi[e.id];
    if (!dispositivo.firmata) continue;
    // The last-resort key is copied and stays in place, while a one-time key is taken out and wins
    // over it. With one-time keys 7 and 8 and last resort 100, successive calls give 7, 8, 100,
    // 100.
    std::optional<protocol::KemPreKey> kem = dispositivo.kem_riserva;
    if (!dispositivo.kem_una_volta.empty()) {
      kem = std::move(dispositivo.kem_una_volta.front());
      dispositivo.kem_una_volta.pop_front();
    }
    // A device with no KEM key at all is left out, and this is decided before a one-time prekey is
    // popped, so none is lost for a bundle that is not sent. A missing one-time prekey, by
    // contrast, only leaves its field empty.
    if (!kem) continue;
    std::optional<protocol::OneTimePreKey> una_volta;
    if (!dispositivo.una_volta.empty()) {
      una_volta = dispositivo.una_volta.front();
      dispositivo.una_volta.pop_front();
    }
    out.bundles.push_back({account->indirizzo, e.id, e.identity, *dispositivo.firmata, una_volta, std::move(*kem)});
  }
  out.kt_entry = voce->second;
  out.kt_proof = d.kt.inclusione(vista, voce->first);
  // Spoils the first digest of the path on request. An empty path has nothing to flip, hence the
  // check before front().
  if (c.prova_sbagliata() && !out.kt_proof.path.empty()) out.kt_proof.path.front()[0] ^= 0x01;
  // Entry, proof and root must all be read from the same view, or the proof would not lead to the
  // root.
  out.kt_root = to_hex(d.kt.radice(vista));
  out.device_list = account->elenco;
  if (account->accesso) out.access_key = account->accesso->chiave;
  // Runs last, when every field is filled, so that nothing set above overwrites what it alters.
  c.ritocca(out);
  return come_json(out);
}

Risposta pubblica_accesso(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::AccessPublication>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  // The key is optional: an account may publish the digest alone, and the signed text then records
  // that the key is absent.
  const auto testo = protocol::access_digest_transcript(corpo->address, corpo->digest,
                                                        corpo->key ? std::optional<std::string_view>(*corpo->key)
                                                                   : std::nullopt,
                                                        corpo->epoch);
  if (!testo) return rifiuto(400, "richiesta_illeggibile", testo.error().text());
  if (!firmato_da_un_dispositivo(*account, *testo, corpo->proof)) return firma_non_valida();
  // With nothing published the counter stands at 0, so the first epoch must be at least 1. With 3
  // in force, 3 is refused and 4 accepted.
  const std::uint64_t in_vigore = account->accesso ? account->accesso->epoca : 0;
  if (corpo->epoch <= in_vigore) {
    return rifiuto(409, "epoca_non_avanzata", fmt::format("epoca non avanzata, contatore in vigore: {}", in_vigore));
  }
  if (corpo->key) {
    // The digest is taken over the decoded key bytes and compared as text, so the declared one
    // must be written exactly as to_hex writes it. Without a key there is nothing to compare.
    const auto chiave = from_hex(*corpo->key);
    if (!chiave || to_hex(crypto::sha256(*chiave)) != corpo->digest) {
      return rifiuto(400, "digest_sbagliato", "la chiave pubblicata non ha il digest dichiarato");
    }
  }
  account->accesso = Accesso{std::move(corpo->digest), std::move(corpo->key), corpo->epoch};
  return vuoto();
}

// The account's own key, or the key of an invitation it gave and has not revoked: the channel of
// whoever came in by it, which the contact keeps as its key for the account and never replaces.
// The invitation's limit of uses and its expiry bound admissions only, so an expired invitation
// still carries the contacts it admitted; one that admitted nobody carries no one. A sealed send
// does not say who sends it.
bool chiave_di_accesso_valida(const Dati& d, const AccountServito& account, std::string_view esadecimale) {
  const auto chiave = from_hex_fixed<32>(esadecimale);
  if (!chiave) return false;
  // Only digests are compared, so this also works for an account that published no key.
  // Invitations are found under the same hex digest, and the owner check keeps one account's
  // invitation from opening another's mailbox.
  const std::string digest = to_hex(crypto::sha256(*chiave));
  if (account.accesso && digest == account.accesso->digest) return true;
  const auto invito = d.inviti.find(digest);
  if (invito == d.inviti.end() || invito->second.proprietario != account.indirizzo) return false;
  return !invito->second.scaduto(d.ora()) || invito->second.usi > 0;
}

Risposta invia_sigillata(Dati& d, const Richiesta& r, bool falsa) {
  auto corpo = leggi<protocol::SealedSendRequest>(r.corpo);
  if (!corpo) return corpo.error();
  // Only the recipient's mailbox changes, and it is written at each change.
  AccountServito* account = d.trova_per_la_casella(corpo->to);
  if (!account) return account_sconosciuto();
  // Checked before the device, so a caller without a valid key gets the same answer whether or not
  // the device exists.
  if (!chiave_di_accesso_valida(d, *account, corpo->access_key)) return chiave_di_accesso_sbagliata();
  if (!dispositivo_attivo(*account, corpo->to_device)) {
    return rifiuto(404, "dispositivo_sconosciuto", "il destinatario non ha questo dispositivo");
  }
  const std::string id = d.nuovo_messaggio();
  // Copied before the next line moves the envelope away; the decoy below is built from it.
  protocol::SealedEnvelope falso = corpo->sealed;
  protocol::ServerFrame frame{protocol::ServerFrame::SealedDeliver{id, std::move(corpo->sealed), d.ora(), std::nullopt}};
  d.prendi_messaggio(*account, corpo->to_device, id, testo_del_frame(frame));
  if (falsa) {
    // The decoy is the same envelope with a random ephemeral key and an id of its own. It follows
    // the real message, and the answer names only the real one's id.
    system_random().fill(falso.ephemeral);
    const std::string altro = d.nuovo_messaggio();
    d.consegna(*account, corpo->to_device, altro,
               testo_del_frame({protocol::ServerFrame::SealedDeliver{altro, std::move(falso), d.ora(), std::nullopt}}));
  }
  protocol::json::Writer w;
  w.begin_object();
  w.key("message_id");
  w.string(id);
  w.end_object();
  return {200, w.take()};
}


// The mailbox is named by the new device's signing key, which signs the pickup.
Risposta ritira_collegamento(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::RitiraCollegamentoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const auto chiave = from_hex_fixed<32>(corpo->casella);
  if (!chiave) return rifiuto(400, "richiesta_illeggibile", "casella non valida");
  // The mailbox's name is itself the verifying key in hex, so the signature can be checked with no
  // account, which a device being linked may not belong to yet.
  if (!firma_valida(*chiave, protocol::ritiro_collegamento_transcript(corpo->casella), corpo->proof)) {
    return firma_non_valida();
  }
  protocol::json::Writer w;
  w.begin_object();
  w.key("busta");
  // A pickup empties the mailbox: a second one gets null for `busta`. The phase moves to Ritirata
  // only when there was something to hand over, and carica_chiavi later takes it to Entrato.
  if (const auto it = d.caselle.find(corpo->casella); it != d.caselle.end()) {
    w.string(it->second);
    d.caselle.erase(it);
    d.fasi_collegamento[corpo->casella] = protocol::StatoCollegamento::Ritirata;
  } else {
    w.null();
  }
  w.end_object();
  return {200, w.take()};
}

}  // namespace qv::servizio
