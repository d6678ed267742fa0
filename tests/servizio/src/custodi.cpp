// The three recovery custodians: an enrolment binds a pseudonym to the reset key a voucher of
// the service names; an evaluation multiplies the blinded element by the custodian's own key
// and spends one attempt; a withdrawal forgets the enrolment.

#include "comune.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/ristretto.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"

namespace qv::servizio {
namespace {

// Evaluations one enrolment allows: the first success answers with 4 left, the fifth with 0, and a
// sixth is refused with 403.
constexpr std::uint32_t kTentativi = 5;

// The voucher's custodian when the service signed it, it has not expired and it binds a key.
std::expected<CustodeServito*, Risposta> buono_valido(Dati& d, const protocol::BuonoCustode& buono) {
  // The index is tested before anything reads the array: with three custodians, 3 is refused. A
  // voucher whose expiry equals the current millisecond still passes.
  if (buono.custode >= d.custodi.size() || buono.scade_ms < d.ora() || !from_hex_fixed<32>(buono.sessione) ||
      !firma_valida(crypto::ed25519_public_from_seed(d.chiave_dei_buoni), buono_transcript(buono), buono.firma)) {
    return std::unexpected(rifiuto(401, "buono_non_valido", "buono del custode non valido"));
  }
  // Points into the state itself, so what the handlers change through it lasts; it must be used
  // while the state's lock is held.
  return &d.custodi[buono.custode];
}

// A transcript that could not be built counts as a failed signature; the test on the left keeps
// its error from being dereferenced.
bool firmato(const Key32& chiave, const std::expected<Bytes, protocol::TranscriptError>& testo, const Sig64& firma) {
  return testo && firma_valida(chiave, *testo, firma);
}

}  // namespace

// Both emetti and buono_valido go through these bytes, so a change of order or width here makes
// vouchers already issued fail. The signature is left out because it is made from them.
Bytes buono_transcript(const protocol::BuonoCustode& buono) {
  ByteWriter w;
  w.text("qv-servizio-buono").u8(buono.custode).framed_text(buono.pseudonimo);
  w.u8(static_cast<std::uint8_t>(buono.scopo)).u64_be(buono.scade_ms).text(buono.sessione);
  return w.finish();
}

// Enrolling a pseudonym again overwrites its record, with the new session key and a full count of
// attempts.
Risposta iscrivi_al_custode(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::CustodeIscriviRequest>(r.corpo);
  if (!corpo) return corpo.error();
  auto custode = buono_valido(d, corpo->buono);
  if (!custode) return custode.error();
  // buono_valido has already refused a session that does not decode, so the optional holds a value
  // here.
  const Key32 sessione = *from_hex_fixed<32>(corpo->buono.sessione);
  const auto& b = corpo->buono;
  // Holding the voucher is not enough: the proof must be signed with the private half of the
  // session key it names.
  if (!firmato(sessione, protocol::custode_iscrivi_transcript(b.pseudonimo, b.custode, corpo->at_ms), corpo->proof)) {
    return firma_non_valida();
  }
  (*custode)->iscrizioni[b.pseudonimo] = {sessione, kTentativi};
  return vuoto();
}

// An attempt is spent last, after every refusal has had its turn, so only an evaluation that is
// answered costs one.
Risposta valuta_dal_custode(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::CustodeValutaRequest>(r.corpo);
  if (!corpo) return corpo.error();
  auto custode = buono_valido(d, corpo->buono);
  if (!custode) return custode.error();
  const auto& b = corpo->buono;
  const auto it = (*custode)->iscrizioni.find(b.pseudonimo);
  if (it == (*custode)->iscrizioni.end()) return rifiuto(404, "iscrizione_sconosciuta", "iscrizione sconosciuta");
  // The key is the one stored at enrolment, not the one in the voucher presented now.
  if (!firmato(it->second.sessione,
               protocol::custode_valuta_transcript(b.pseudonimo, b.custode, corpo->blinded, corpo->at_ms), corpo->proof)) {
    return firma_non_valida();
  }
  // Must come before the decrement: the count is unsigned and would wrap from 0 to 4294967295.
  if (it->second.rimasti == 0) return rifiuto(403, "tentativi_finiti", "tentativi finiti");
  const auto accecato = from_hex_fixed<32>(corpo->blinded);
  // When the hex does not decode, the placeholder only gives the call an argument; the next test
  // drops its result.
  const auto valutato = crypto::ristretto_mul((*custode)->chiave, accecato.value_or(Key32{}));
  if (!accecato || !valutato) return rifiuto(400, "elemento_non_valido", "elemento accecato non valido");
  --it->second.rimasti;
  return come_json(protocol::CustodeValutaResponse{to_hex(*valutato), it->second.rimasti});
}

// The request carries no voucher and names no custodian, so they are searched in order and the
// first that holds the pseudonym settles the answer.
Risposta ritira_dal_custode(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::CustodeRitiraRequest>(r.corpo);
  if (!corpo) return corpo.error();
  for (auto& custode : d.custodi) {
    const auto it = custode.iscrizioni.find(corpo->pseudonimo);
    if (it == custode.iscrizioni.end()) continue;
    if (!firmato(it->second.sessione, protocol::custode_ritira_transcript(corpo->pseudonimo, corpo->at_ms), corpo->proof)) {
      return firma_non_valida();
    }
    // The count of attempts goes with the record; a later evaluation for this pseudonym gets 404
    // until it enrols again.
    custode.iscrizioni.erase(it);
    return vuoto();
  }
  return rifiuto(404, "iscrizione_sconosciuta", "iscrizione sconosciuta");
}

// Takes no lock, so the caller must hold it. The signature starts empty and is filled once the
// other fields are in place.
protocol::BuonoCustode emetti(Dati& d, std::uint8_t custode, std::string pseudonimo, std::string sessione,
                              std::uint64_t scade_ms) {
  protocol::BuonoCustode buono{custode, std::move(pseudonimo), protocol::ScopoBuono::Iscrizione, scade_ms,
                               std::move(sessione), {}};
  buono.firma = crypto::ed25519_sign(d.chiave_dei_buoni, buono_transcript(buono));
  return buono;
}

// Takes the lock that emetti expects; the mutex is not recursive, so code already holding it must
// call emetti instead.
protocol::BuonoCustode Stato::emetti_buono(std::uint8_t custode, std::string pseudonimo, std::string sessione,
                                           std::uint64_t scade_ms) {
  std::lock_guard l(d_->m);
  return emetti(*d_, custode, std::move(pseudonimo), std::move(sessione), scade_ms);
}

// Gives a test the custodian's own result for an element, with no enrolment needed and no attempt
// spent. None for an index out of range or an element the multiplication refuses.
std::optional<Key32> Stato::valuta_per_prova(std::uint8_t custode, const Key32& elemento) const {
  std::lock_guard l(d_->m);
  if (custode >= d_->custodi.size()) return std::nullopt;
  auto valutato = crypto::ristretto_mul(d_->custodi[custode].chiave, elemento);
  if (!valutato) return std::nullopt;
  return *valutato;
}

// A Modifica rather than a plain lock, so the new list reaches the file before the lock is let go.
// An unknown address changes nothing.
void Stato::servi_elenco(const protocol::SignedDeviceList& elenco) {
  Modifica l(*d_);
  if (AccountServito* account = d_->trova(elenco.address)) account->elenco = elenco;
}

}  // namespace qv::servizio
