/*
 * Enrols a PIN with the custodians, derives a key from it with their help and withdraws older
 * enrolments. evaluate_pin sends each custodian a blinded form of the PIN, unblinds the answers
 * and combines them into one key. Requests are signed with Ed25519 keys that come from the account
 * seed; custodian_client picks the connection from assetto and index, and custodian_error
 * translates failures. set_iscrizioni_attuali keeps the local record of current enrolments and
 * makes no request itself.
 */
#include "errore/esiti.hpp"
#include "dispositivi/custodi.hpp"

#include "dispositivi/comune.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/oprf.hpp"
#include "qv/crypto/ristretto.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {

// Salt for the custodian keys. Another value would derive other keys, which would no longer match
// enrolments already made.
constexpr std::string_view kSaleDelCustode = "vorbane/guardia";
constexpr std::string_view kIscrizioni = "iscrizioni_ai_custodi";
constexpr std::string_view kEtichettaPin = "morvane/v1/recovery/pin";
constexpr std::string_view kEtichettaGruppo = "morvane/v1/oprf/hash-to-group";

// Hashes label, address and normalised PIN in this fixed order. The address ties the result to one
// account, so the same PIN gives different inputs for two accounts. The normalised copy is wiped
// before returning.
Digest32 pin_input(const protocol::IdentityAddress& address, std::string_view pin) {
  std::string normalised = normalise_pin(pin);
  const std::string address_text = protocol::address_to_text(address);
  crypto::Sha256 h;
  h.update(as_bytes(kEtichettaPin));
  h.update(as_bytes(address_text));
  h.update(as_bytes(normalised));
  secure_wipe(normalised.data(), normalised.size());
  return h.finish();
}

// Takes the transcript builder's result unopened, so callers can pass it straight in and a
// transcript that could not be built becomes a ClientError here.
std::expected<Sig64, ClientError> sign_transcript(const std::expected<Bytes, protocol::TranscriptError>& transcript,
                                                  const ChiaveEd25519& key) {
  if (!transcript) return std::unexpected(errore<Codice::backup>("testo da firmare non valido per il custode"));
  return crypto::ed25519_sign(key.seme, *transcript);
}

}  // namespace

ChiaveEd25519 ed25519_from_seed(const SecretKey32& seed) { return {seed, crypto::ed25519_public_from_seed(seed)}; }

// Derives a separate signing key per custodian: HKDF extract over the seed, then a labelled HMAC
// over the index byte. Custodians 0, 1 and 2 thus see different public keys from one seed, and the
// same seed and index give the same key again.
ChiaveEd25519 custodian_key_pair(const SecretKey32& seed, std::uint8_t custode) {
  SecretKey32 prk(crypto::hkdf_sha256_extract(as_bytes(kSaleDelCustode), seed.view()));
  const std::uint8_t index[] = {custode};
  SecretKey32 derived(protocol::hmac_label(prk.expose(), protocol::KdfLabel::CustodeAzzera, index));
  return ed25519_from_seed(derived);
}

// A single key is used as it is. With a root, the derived custodian key applies when the session
// recorded at that index equals the one in buono; otherwise the root key signs. With azzeramenti
// {"a", "b"}, custodian 1 in session "b" gets its derived key, while custodian 2 lies past the end
// and gets the root.
ChiaveEd25519 custodian_signing_key(const SorgenteDiChiavi& sorgente, const protocol::BuonoCustode& buono) {
  if (const auto* single = std::get_if<ChiaveEd25519>(&sorgente)) return *single;
  const auto& root = std::get<RadiceConAzzeramenti>(sorgente);
  if (buono.custode < root.azzeramenti.size() && root.azzeramenti[buono.custode] == buono.sessione) {
    return custodian_key_pair(root.radice.seme, buono.custode);
  }
  return root.radice;
}

// Maps by cause: a network failure or an unlisted status means the custodian did not respond
// properly, 403 that the attempts are used up, 404 that the enrolment must be redone. An error
// with neither a network cause nor a status passes through unchanged.
ClientError custodian_error(std::uint8_t custode, ClientError e) {
  if (e.codice() == Codice::rete) {
    return errore<Codice::custode_non_risponde>(custode, e.network_cause().value_or(""));
  }
  const auto status = e.server_status();
  if (!status) return e;
  if (*status == 403) return errore<Codice::tentativi_finiti>(custode);
  if (*status == 404) return errore<Codice::iscrizione_da_rifare>(custode);
  return errore<Codice::custode_non_risponde>(custode, fmt::format("{}: {}", *status, e.server_message().value_or("")));
}

// Reads, changes and writes within one transaction, so no other write falls in between. A record
// that does not parse is treated as empty, and an unchanged list causes no write.
std::expected<void, ClientError> set_iscrizioni_attuali(Engine& engine, const std::vector<protocol::Iscrizione>& nuove) {
  auto store = engine.store.lock();
  auto done = store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
    QV_TRY(auto stored, store::meta_get(s, kIscrizioni));
    protocol::IscrizioniAiCustodi record;
    if (stored) {
      const std::string_view text(reinterpret_cast<const char*>(stored->data()), stored->size());
      if (auto parsed = protocol::parse_iscrizioni_ai_custodi(text)) record = std::move(*parsed);
    }
    if (record.attuali == nuove) return {};
    record.attuali = nuove;
    return store::meta_put(s, kIscrizioni, as_bytes(protocol::serialize_iscrizioni_ai_custodi(record)));
  });
  if (!done) return from_store(done.error());
  return {};
}

// With assetto 0 every custodian index goes through the main server client; with 1 each index has
// its own client. The returned pointer is owned by the engine and must not outlive it.
std::expected<trasporto::NetClient*, ClientError> custodian_client(Engine& engine, std::uint8_t assetto,
                                                                   std::uint8_t custode) {
  if (custode >= 3) return std::unexpected(errore<Codice::backup>("indice del custode non valido"));
  if (assetto == 0) return engine.net.get();
  if (assetto != 1) return std::unexpected(errore<Codice::backup>("assetto del recupero non supportato: aggiorna l'app"));
  // Fewer clients may be configured than the index asks for: with two of them, index 2 ends in
  // this error and not in an out-of-range access.
  if (custode >= engine.custodians.size()) {
    return std::unexpected(errore<Codice::backup>(
        "questo recupero richiede i tre custodi separati: aggiorna la configurazione dell'app"));
  }
  return engine.custodians[custode].get();
}

// Lowercases the PIN, drops white space at both ends and shrinks each inner run to one space, so "
// Ab   C " becomes "ab c". Any change to these rules changes pin_input, and with it the key
// derived from an existing PIN.
std::string normalise_pin(std::string_view pin) {
  const std::string lowered = regole::lower_full(pin);
  std::string out;
  bool blank_due = false;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t c = regole::next_code_point(lowered, pos);
    if (regole::is_white_space(c)) {
      // A blank is remembered and written when the next visible character arrives, so trailing
      // ones vanish; while out is empty, leading ones are not remembered at all.
      blank_due = !out.empty();
      continue;
    }
    if (blank_due) out.push_back(' ');
    blank_due = false;
    regole::append_utf8(out, c);
  }
  return out;
}

// Enrols one custodian after another with the key derived from the new account seed. The first
// failure ends the loop, and the caller gets the error without the enrolments already accepted.
boost::asio::awaitable<std::expected<std::vector<protocol::Iscrizione>, ClientError>> enrol_at_custodians(
    Engine& engine, std::span<const protocol::BuonoCustode> buoni, std::uint8_t assetto,
    const SecretKey32& new_account_seed) {
  std::vector<protocol::Iscrizione> out;
  for (const auto& buono : buoni) {
    // The same timestamp goes into the signed transcript and the body; two separate readings could
    // differ and the signature would not match.
    const std::uint64_t at_ms = dispositivi::local_ms(engine);
    QV_CO_TRY(auto client, custodian_client(engine, assetto, buono.custode));
    QV_CO_TRY(auto proof, sign_transcript(protocol::custode_iscrivi_transcript(buono.pseudonimo, buono.custode, at_ms),
                                          custodian_key_pair(new_account_seed, buono.custode)));
    const protocol::CustodeIscriviRequest body{buono, at_ms, proof};
    auto sent = co_await trasporto::api_request(
        *client, dispositivi::post_json(*client, "/v1/custode/iscrivi", protocol::json::to_json(body), Ambito::Rientro));
    if (auto ok = trasporto::read_api_json(std::move(sent)); !ok) {
      co_return std::unexpected(custodian_error(buono.custode, client_error_from_api(ok.error())));
    }
    out.push_back({buono.custode, assetto, buono.pseudonimo, true});
  }
  co_return out;
}

// Runs an oblivious evaluation with each custodian. For the PIN's group element P and a random r,
// it sends r·P; a custodian with secret k answers k·r·P, and multiplying by the inverse of r
// leaves k·P. The custodian sees neither the PIN nor P. A failure at one custodian ends the call
// without a key.
boost::asio::awaitable<std::expected<SecretKey32, ClientError>> evaluate_pin(
    Engine& engine, std::span<const protocol::BuonoCustode> buoni, std::uint8_t assetto,
    const SecretKey32& new_account_seed, std::span<const std::string> chiavi_custodi,
    const protocol::IdentityAddress& address, std::string_view pin) {
  Digest32 input = pin_input(address, pin);
  // The session strings in chiavi_custodi let custodian_signing_key choose between derived and
  // root key for each custodian.
  const RadiceConAzzeramenti root{ed25519_from_seed(new_account_seed),
                                  std::vector<std::string>(chiavi_custodi.begin(), chiavi_custodi.end())};
  std::vector<Key32> unblinded;
  for (const auto& buono : buoni) {
    const Key32 p = crypto::ristretto_from_uniform(crypto::sha512_of_parts({as_bytes(kEtichettaGruppo), input}));
    // Reducing 64 random bytes keeps the scalar practically uniform, since the group order is near
    // 2^252. A fresh r per custodian keeps the blinded values unrelated to one another.
    Secret<64> wide;
    system_random().fill(wide.mut());
    const SecretKey32 r = crypto::ristretto_scalar_reduce(wide);
    auto blinded = crypto::ristretto_mul(r, p);
    auto inverse = crypto::ristretto_scalar_invert(r);
    if (!blinded || !inverse) co_return std::unexpected(errore<Codice::backup>("scalare di accecamento non valido"));
    const std::string blinded_hex = to_hex(*blinded);
    const std::uint64_t at_ms = dispositivi::local_ms(engine);
    QV_CO_TRY(auto client, custodian_client(engine, assetto, buono.custode));
    QV_CO_TRY(auto proof,
              sign_transcript(protocol::custode_valuta_transcript(buono.pseudonimo, buono.custode, blinded_hex, at_ms),
                              custodian_signing_key(root, buono)));
    const protocol::CustodeValutaRequest body{buono, blinded_hex, at_ms, proof};
    auto answer = co_await dispositivi::post_record<protocol::CustodeValutaResponse>(
        *client, "/v1/custode/valuta", protocol::json::to_json(body), Ambito::Rientro);
    if (!answer) co_return std::unexpected(custodian_error(buono.custode, client_error_from_api(answer.error())));
    auto evaluated = from_hex_fixed<32>(answer->evaluated);
    if (!evaluated) co_return std::unexpected(errore<Codice::backup>("risposta del custode non valida"));
    auto element = crypto::ristretto_mul(*inverse, *evaluated);
    if (!element) co_return std::unexpected(errore<Codice::backup>("risposta del custode non valida"));
    unblinded.push_back(*element);
  }
  SecretKey32 key = crypto::oprf_finalize(input, unblinded);
  // The input can be wiped no earlier, because oprf_finalize still needs it.
  secure_wipe(input.data(), input.size());
  co_return key;
}

// Works by best effort: a custodian without a usable client is skipped, a refused withdrawal is
// logged, and the loop goes on to the next enrolment.
boost::asio::awaitable<void> withdraw_enrolments(Engine& engine, std::span<const protocol::Iscrizione> vecchie,
                                                 const protocol::IdentityKeyPair& account_before) {
  for (const auto& iscrizione : vecchie) {
    auto client = custodian_client(engine, iscrizione.assetto, iscrizione.custode);
    if (!client) continue;
    // An enrolment may answer to either key that custodian_signing_key can choose, so the derived
    // one is tried first and the plain account key second.
    const ChiaveEd25519 keys[] = {custodian_key_pair(account_before.signing_seed, iscrizione.custode),
                                  ed25519_from_seed(account_before.signing_seed)};
    bool withdrawn = false;
    for (const auto& key : keys) {
      const std::uint64_t at_ms = dispositivi::local_ms(engine);
      auto proof = sign_transcript(protocol::custode_ritira_transcript(iscrizione.pseudonimo, at_ms), key);
      // The transcript does not depend on the key, so when it cannot be built the second key would
      // not help.
      if (!proof) break;
      const protocol::CustodeRitiraRequest body{iscrizione.pseudonimo, at_ms, *proof};
      auto sent = co_await trasporto::api_request(
          **client, dispositivi::post_json(**client, "/v1/custode/ritira", protocol::json::to_json(body), Ambito::Rientro));
      withdrawn = trasporto::read_api_json(std::move(sent)).has_value();
      if (withdrawn) break;
    }
    if (!withdrawn) {
      dispositivi::annota(esecuzione::Livello::Avviso, "iscrizione di prima della rotazione non ritirata: non e piu in vigore",
                          {{"custode", std::to_string(iscrizione.custode)}});
    }
  }
}

}  // namespace qv::client
