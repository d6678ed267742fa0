// Access invitations, dictated invitations, reports and group delivery tokens.
#include "comune.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/servizio/sessione_ws.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/servizio/uso_invito.hpp"

namespace qv::servizio {

namespace {

// The account of the request, when one of its active devices signed the bytes.
std::expected<AccountServito*, Risposta> firmatario(Dati& d, const protocol::IdentityAddress& a, ByteView testo,
                                                    const Sig64& firma) {
  // The account is looked up first because the signature is checked against that account's own
  // devices, and the two failures give different answers.
  AccountServito* account = d.trova(a);
  if (!account) return std::unexpected(account_sconosciuto());
  if (!firmato_da_un_dispositivo(*account, testo, firma)) return std::unexpected(firma_non_valida());
  return account;
}

}  // namespace

Risposta registra_invito(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::InvitoDiAccessoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  // The owner, expiry, kind and use limit all go into the signed bytes along with the digest.
  const Bytes testo = protocol::chiave_invito_transcript(corpo->digest, corpo->address, corpo->scade_ms, corpo->specie,
                                                         corpo->usi_massimi);
  if (auto chi = firmatario(d, corpo->address, testo, corpo->proof); !chi) return chi.error();
  // The owner may register its digest again, which replaces the invitation. Only a digest held by
  // another account is refused.
  if (const auto it = d.inviti.find(corpo->digest); it != d.inviti.end() && it->second.proprietario != corpo->address) {
    return rifiuto(409, "invito_altrui", "un invito con questo digest e di un altro account");
  }
  // The values are positional and the 0 is the use count, so registering again starts the count
  // over: an invitation with limit 3 that was used twice admits three more.
  d.inviti[corpo->digest] = {corpo->address, corpo->specie, 0, corpo->usi_massimi, corpo->scade_ms};
  return vuoto();
}

Risposta stato_invito(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::InvitoFirmato>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::stato_invito_transcript(corpo->digest, corpo->address);
  if (auto chi = firmatario(d, corpo->address, testo, corpo->proof); !chi) return chi.error();
  const auto it = d.inviti.find(corpo->digest);
  // An unknown digest is not an error here: the answer is a default-built response, while
  // revoca_invito gives 404 for the same case.
  if (it == d.inviti.end()) return come_json(protocol::StatoInvitoResponse{});
  const auto& i = it->second;
  return come_json(protocol::StatoInvitoResponse{true, i.usi, i.usi_massimi, i.scade_ms, i.specie});
}

Risposta revoca_invito(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::InvitoFirmato>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::revoca_invito_transcript(corpo->digest, corpo->address);
  if (auto chi = firmatario(d, corpo->address, testo, corpo->proof); !chi) return chi.error();
  const auto it = d.inviti.find(corpo->digest);
  if (it == d.inviti.end()) return rifiuto(404, "invito_sconosciuto", "invito sconosciuto");
  if (it->second.proprietario != corpo->address) return rifiuto(403, "invito_altrui", "l'invito e di un altro account");
  // Once erased, the digest reads as Reciso in usa_invito, a second revocation gets 404, and the
  // digest is free to be registered again.
  d.inviti.erase(it);
  return vuoto();
}

// One use of an invitation by whoever holds its key; one that is gone reads as severed.
Risposta usa_invito(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::UsaInvitoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  // This is the answer for an invitation that is not there; the kind in it is only a filler until
  // the real one is copied below.
  protocol::UsaInvitoResponse out{protocol::esito_invito::Reciso{}, protocol::InvitoSpecie::Contatto, std::nullopt,
                                  false};
  const auto it = d.inviti.find(corpo->digest);
  // A digest unknown to the service and one that belongs to another address get the same answer,
  // so the caller can't tell them apart.
  if (it == d.inviti.end() || it->second.proprietario != corpo->address) return come_json(out);
  auto& invito = it->second;
  out.specie = invito.specie;
  // Expiry is tested before the use limit, so an invitation both expired and used up reads as
  // Scaduto. Neither case changes the count.
  if (invito.scaduto(d.ora())) {
    out.esito = protocol::esito_invito::Scaduto{};
  } else if (invito.usi_massimi && invito.usi >= *invito.usi_massimi) {
    out.esito = protocol::esito_invito::Esaurito{invito.usi};
  } else {
    // The use is counted before the answer is built, so the remainder already excludes it: with
    // limit 3 and one earlier use, the answer carries 2 used and 1 left. With no limit the
    // remainder is 0, the same number that the last permitted use gives.
    ++invito.usi;
    out.esito = protocol::esito_invito::Ammesso{invito.usi, invito.usi_massimi ? *invito.usi_massimi - invito.usi : 0};
  }
  return come_json(out);
}

Risposta deposita_dettato(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::InvitoDettatoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  // The transcript has to be built before busta is moved into the store below.
  const Bytes testo = protocol::invito_dettato_transcript(corpo->id, corpo->busta, corpo->finestra_ms, corpo->address);
  if (auto chi = firmatario(d, corpo->address, testo, corpo->proof); !chi) return chi.error();
  if (const auto it = d.dettati.find(corpo->id); it != d.dettati.end() && it->second.proprietario != corpo->address) {
    return rifiuto(409, "dettato_altrui", "un invito dettato con questo id e di un altro account");
  }
  // The request gives a length of time and the store keeps an instant: 5000 ms asked at 1000
  // expires at 6000. Depositing again under the same id replaces the envelope and restarts the
  // window.
  d.dettati[corpo->id] = {corpo->address, std::move(corpo->busta), d.ora() + corpo->finestra_ms};
  return vuoto();
}

// Only the inviter's devices can evaluate a point: each live invitation goes to its owner's
// signed-in devices as a frame, and the request waits for their answers a little while. An
// invitation that no device evaluated counts as spent when every device asked answered with
// nothing, and as silent otherwise.
Risposta valuta_dettato(Dati& d, const Richiesta& r) {
  // Only the presence of the header is tested here; its value is not used in this function.
  if (!r.intestazione("x-qv-idempotenza")) {
    return rifiuto(400, "idempotenza_mancante", "la valutazione vuole una chiave di idempotenza");
  }
  auto corpo = leggi<protocol::PuntoDettato>(r.corpo);
  if (!corpo) return corpo.error();
  if (!from_hex_fixed<32>(corpo->punto)) return rifiuto(400, "punto_illeggibile", "il punto non e di 32 byte in hex");
  // A random id names this evaluation in the frames and in d.valutazioni, so the answers to
  // requests running at the same time stay apart.
  Key32 casuale;
  system_random().fill(casuale);
  const std::string richiesta = to_hex(casuale);
  // The entry has to exist before answers come in, because risposta_di_valutazione drops those
  // whose request it does not find.
  auto& in_corso = d.valutazioni[richiesta];
  for (const auto& [id, dettato] : d.dettati) {
    if (dettato.scade_ms <= d.ora()) continue;
    AccountServito* account = d.trova(dettato.proprietario);
    if (!account) continue;
    const std::string frame =
        testo_del_frame({protocol::ServerFrame::ValutaCodice{richiesta, id, corpo->punto}});
    std::size_t chiesti = 0;
    for (auto& [dispositivo, servito] : account->dispositivi) {
      // A device without an open session can't be asked and is not counted among those whose
      // answer is awaited.
      if (!servito.presa) continue;
      servito.presa->invia(frame);
      ++chiesti;
    }
    // An invitation with no device asked gets no offer, and the tally below then counts it as
    // silent.
    if (chiesti > 0) in_corso.offerte[id].chiesti = chiesti;
  }
  if (!in_corso.offerte.empty()) {
    // The wait releases d.m, which the caller must hold, so that answers can be recorded
    // meanwhile. It ends when the predicate holds or the time is up, whichever comes first.
    d.risposta_di_valutazione.wait_for(d.m, kAttesaDelleValutazioni, [&] { return in_corso.finita(); });
  }
  protocol::ValutaCodiceResponse out;
  // The state may have changed during the wait, so the invitations are walked afresh: one that
  // expired meanwhile is left out, and one deposited meanwhile has no offer and counts as silent.
  for (const auto& [id, dettato] : d.dettati) {
    if (dettato.scade_ms <= d.ora()) continue;
    const auto offerta = in_corso.offerte.find(id);
    // A point wins whatever the other devices said. Without one, two empty answers from two
    // devices asked count as spent, but one empty answer from two counts as silent.
    if (offerta != in_corso.offerte.end() && offerta->second.punto) {
      out.righe.push_back({dettato.busta, id, *offerta->second.punto});
    } else if (offerta != in_corso.offerte.end() && offerta->second.risposte >= offerta->second.chiesti) {
      ++out.esaurite;
    } else {
      ++out.mute;
    }
  }
  // From here a late answer finds no request and is dropped. The reference in_corso must not be
  // used after this.
  d.valutazioni.erase(richiesta);
  return come_json(out);
}

void risposta_di_valutazione(Dati& d, const protocol::IdentityAddress& da, const protocol::ClientFrame::CodiceValutato& f) {
  const auto valutazione = d.valutazioni.find(f.richiesta);
  const auto dettato = d.dettati.find(f.id);
  // Only the owner's devices answer for the invitation.
  if (valutazione == d.valutazioni.end() || dettato == d.dettati.end() || dettato->second.proprietario != da) return;
  // A malformed point is dropped without being counted as an answer, so it can't make the
  // invitation read as spent.
  if (f.punto && !from_hex_fixed<32>(*f.punto)) return;
  const auto offerta = valutazione->second.offerte.find(f.id);
  if (offerta == valutazione->second.offerte.end()) return;
  // Empty answers count too, since they are what tells a spent invitation from a silent one.
  ++offerta->second.risposte;
  // The first point stands: a device answers for its own offer once.
  if (f.punto && !offerta->second.punto) offerta->second.punto = f.punto;
  // Evaluations share one condition variable, so all waiters are woken and each tests its own
  // predicate.
  d.risposta_di_valutazione.notify_all();
}

Risposta segnala(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::Segnalazione>(r.corpo);
  if (!corpo) return corpo.error();
  std::vector<Bytes> messaggi;
  // The transcript takes the messages as byte strings, so they are copied out of the request,
  // which stays whole for storing.
  for (const auto& m : corpo->messaggi) messaggi.emplace_back(m.begin(), m.end());
  const Bytes testo =
      protocol::segnalazione_transcript(corpo->address, corpo->segnalato, corpo->motivo, messaggi, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, testo, corpo->proof); !chi) return chi.error();
  // The report is moved only after its address and proof have served for the signature check;
  // corpo is not read again.
  d.segnalazioni.push_back(std::move(*corpo));
  return vuoto();
}

}  // namespace qv::servizio
