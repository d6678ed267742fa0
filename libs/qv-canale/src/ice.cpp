/*
 * Finds a working address pair by STUN checks and then keeps the consent on it alive, without
 * sockets or timers of its own: callers pass in messages and the time, collect what is to be sent
 * with take_datagrams() and ask next_timeout() when to call handle_timeout(). Candidates may come
 * in any order and form pairs in coppie_, sorted by priority; a pair is chosen once, by index,
 * when its check has succeeded and it is nominated. Checks of ours wait for set_remote(), but the
 * peer's are answered before it. Sorting moves pairs, so no reference to one survives
 * recompute_priorities().
 */
#include "ice.hpp"

#include <algorithm>

#include "qv/crypto/random.hpp"

namespace qv::canale {

namespace {

constexpr Istante kPassoControlli{20};
constexpr unsigned kTentativiMassimi = 7;
constexpr Istante kAttesaMassima{30000};
constexpr Istante kIntervalloConsenso{5000};
constexpr Istante kScadenzaConsenso{30000};
constexpr unsigned kConflittoDiRuolo = 487;

Istante retransmission_after(unsigned tentativi) {
  // Doubles from 100 ms up to a cap: 100, 200, 400, 800, then 1600 for the fifth to seventh check,
  // waits that add up to 6300 ms. tentativi must be at least 1, or the shift is undefined.
  return Istante(std::min<std::int64_t>(std::int64_t{100} << (tentativi - 1), 1600));
}

std::uint32_t peer_reflexive_priority() { return (110u << 24) | (65535u << 8) | 255u; }

}  // namespace

AgenteIce::AgenteIce(std::string ufrag, std::string pwd, std::uint64_t spareggio)
    : ufrag_(std::move(ufrag)), pwd_(std::move(pwd)), spareggio_(spareggio) {}

void AgenteIce::set_remote(std::string ufrag, std::string pwd, Istante now) {
  ufrag_remoto_ = std::move(ufrag);
  pwd_remoto_ = std::move(pwd);
  if (stato_ == StatoIce::in_attesa) {
    stato_ = StatoIce::in_verifica;
    inizio_ = now;
  }
  recompute_priorities();
}

void AgenteIce::add_local(const Candidato& candidato, Istante now) {
  // Only the first host candidate of each address family forms pairs. Remotes that came before it
  // found no base in pair_with(), so they are paired now; pairing them again for a second host
  // would duplicate them.
  bool first_base = candidato.tipo == TipoCandidato::host &&
                    std::none_of(locali_.begin(), locali_.end(), [&candidato](const Candidato& c) {
                      return c.tipo == TipoCandidato::host && c.indirizzo.v6 == candidato.indirizzo.v6;
                    });
  locali_.push_back(candidato);
  if (!first_base) return;
  for (const auto& remoto : remoti_)
    if (remoto.indirizzo.v6 == candidato.indirizzo.v6) pair_with(remoto, now);
}

void AgenteIce::add_remote(const Candidato& candidato, Istante now) {
  for (const auto& r : remoti_)
    if (r.indirizzo == candidato.indirizzo) return;
  remoti_.push_back(candidato);
  pair_with(candidato, now);
}

void AgenteIce::pair_with(const Candidato& remoto, Istante now) {
  // Checks leave from the socket's own address: a server-reflexive local candidate pairs
  // through its base, the host candidate of the same family.
  for (const auto& locale : locali_) {
    if (locale.tipo != TipoCandidato::host || locale.indirizzo.v6 != remoto.indirizzo.v6) continue;
    Coppia coppia;
    coppia.locale = locale;
    coppia.remoto = remoto;
    coppia.prossimo = now;
    coppia.priorita = pair_priority(locale, remoto);
    coppie_.push_back(std::move(coppia));
    break;
  }
  recompute_priorities();
}

std::uint64_t AgenteIce::pair_priority(const Candidato& locale, const Candidato& remoto) const {
  // g is the controlling side's priority and d the controlled side's, so both ends compute the
  // same value. With g = 2 and d = 1 it is (1 << 32) + 4 + 1 = 4294967301.
  std::uint64_t g = controlling_ ? locale.priorita : remoto.priorita;
  std::uint64_t d = controlling_ ? remoto.priorita : locale.priorita;
  return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

void AgenteIce::recompute_priorities() {
  std::optional<Indirizzo> chosen;
  // scelta_ is an index and sorting changes what it points at, so the pair is found again by its
  // remote address, which is unique in coppie_.
  if (scelta_) chosen = coppie_[*scelta_].remoto.indirizzo;
  for (auto& c : coppie_) c.priorita = pair_priority(c.locale, c.remoto);
  std::stable_sort(coppie_.begin(), coppie_.end(),
                   [](const Coppia& a, const Coppia& b) { return a.priorita > b.priorita; });
  if (chosen) {
    for (std::size_t i = 0; i < coppie_.size(); ++i)
      if (coppie_[i].remoto.indirizzo == *chosen) scelta_ = i;
  }
}

AgenteIce::Coppia* AgenteIce::pair_of(const Indirizzo& remoto) {
  for (auto& c : coppie_)
    if (c.remoto.indirizzo == remoto) return &c;
  return nullptr;
}

void AgenteIce::send_check(Coppia& coppia, Istante now) {
  // Retransmissions keep the transaction id, so a late answer to an earlier copy still counts; a
  // count set back to 0 starts a new transaction.
  if (coppia.tentativi == 0) coppia.transazione = system_random().array<12>();
  CostruttoreStun b(kMetodoBinding, ClasseStun::richiesta, coppia.transazione);
  b.add_text(attributo_stun::kUsername, ufrag_remoto_ + ":" + ufrag_)
      .add_u32(attributo_stun::kPriority, peer_reflexive_priority());
  if (controlling_) {
    b.add_u64(attributo_stun::kIceControlling, spareggio_).add(attributo_stun::kUseCandidate, {});
  } else {
    b.add_u64(attributo_stun::kIceControlled, spareggio_);
  }
  b.add_integrity(as_bytes(pwd_remoto_));
  uscita_.push_back({coppia.remoto.indirizzo, b.finish_with_fingerprint()});
  ++coppia.tentativi;
  coppia.stato = StatoCoppia::in_corso;
  coppia.prossimo = now + retransmission_after(coppia.tentativi);
  ultimo_invio_ = now;
}

void AgenteIce::receive(const MessaggioStun& messaggio, const Indirizzo& from, Istante now) {
  if (messaggio.metodo != kMetodoBinding || stato_ == StatoIce::fallito) return;
  if (messaggio.has(attributo_stun::kFingerprint) && !messaggio.fingerprint_verifies()) return;
  if (messaggio.classe == ClasseStun::richiesta) {
    answer_request(messaggio, from, now);
  } else if (messaggio.classe == ClasseStun::successo || messaggio.classe == ClasseStun::errore) {
    take_response(messaggio, from, now);
  }
}

void AgenteIce::answer_request(const MessaggioStun& richiesta, const Indirizzo& from, Istante now) {
  auto username = richiesta.username();
  if (!username || !richiesta.integrity_verifies(as_bytes(pwd_))) return;
  auto colon = username->find(':');
  if (colon == std::string::npos || username->substr(0, colon) != ufrag_) return;
  // Until set_remote() has run there is no remote fragment to compare, and the local fragment with
  // the integrity check must do.
  if (!ufrag_remoto_.empty() && username->substr(colon + 1) != ufrag_remoto_) return;

  auto respond_conflict = [&] {
    CostruttoreStun b(kMetodoBinding, ClasseStun::errore, richiesta.transazione);
    b.add_error_code(kConflittoDiRuolo, "Role Conflict").add_integrity(as_bytes(pwd_));
    uscita_.push_back({from, b.finish_with_fingerprint()});
  };
  // Both sides claim the same role, and the larger tie-breaker ends up controlling: with ours 9
  // and theirs 5 we answer 487 if both control, and take control if both are controlled.
  if (auto theirs = richiesta.u64_attribute(attributo_stun::kIceControlling); theirs && controlling_) {
    if (spareggio_ >= *theirs) return respond_conflict();
    controlling_ = false;
    recompute_priorities();
  } else if (auto theirs2 = richiesta.u64_attribute(attributo_stun::kIceControlled);
             theirs2 && !controlling_) {
    if (spareggio_ < *theirs2) return respond_conflict();
    controlling_ = true;
    recompute_priorities();
  }

  CostruttoreStun b(kMetodoBinding, ClasseStun::successo, richiesta.transazione);
  b.add_xor_address(attributo_stun::kXorMappedAddress, from).add_integrity(as_bytes(pwd_));
  uscita_.push_back({from, b.finish_with_fingerprint()});

  Coppia* coppia = pair_of(from);
  if (!coppia) {
    // A peer-reflexive remote candidate: the peer reaches us from an address it did not list.
    Candidato prflx = Candidato::make(TipoCandidato::prflx, from);
    prflx.priorita = richiesta.u32_attribute(attributo_stun::kPriority).value_or(prflx.priorita);
    add_remote(prflx, now);
    // add_remote() may have grown and sorted coppie_, so the pair is looked up afresh. None exists
    // when no host candidate of that family is known.
    coppia = pair_of(from);
    if (!coppia) return;
  }
  coppia->convalidata = true;
  if (stato_ == StatoIce::in_attesa) return;  // no remote credentials yet: no checks of ours
  // A nomination that arrives before our own check has succeeded is remembered, and
  // take_response() then selects the pair.
  if (!controlling_ && richiesta.has(attributo_stun::kUseCandidate)) {
    coppia->nominata = true;
    if (coppia->stato == StatoCoppia::riuscita) return select(*coppia, now);
  }
  if (coppia->stato != StatoCoppia::riuscita && !scelta_) {
    // A triggered check.
    if (coppia->stato == StatoCoppia::fallita) coppia->tentativi = 0;
    // A failed pair restarts from zero, while one in progress keeps its transaction and count;
    // either way it becomes due at once.
    if (coppia->stato != StatoCoppia::in_corso) coppia->stato = StatoCoppia::attesa;
    coppia->prossimo = now;
  }
}

void AgenteIce::take_response(const MessaggioStun& risposta, const Indirizzo& from, Istante now) {
  if (!risposta.integrity_verifies(as_bytes(pwd_remoto_))) return;
  if (transazione_consenso_ && risposta.transazione == *transazione_consenso_ && scelta_ &&
      from == coppie_[*scelta_].remoto.indirizzo) {
    if (risposta.classe == ClasseStun::successo) ultimo_consenso_ = now;
    transazione_consenso_.reset();
    return;
  }
  for (auto& coppia : coppie_) {
    if (coppia.stato != StatoCoppia::in_corso || coppia.transazione != risposta.transazione)
      continue;
    if (from != coppia.remoto.indirizzo) return;  // not symmetric: not a valid check
    if (risposta.classe == ClasseStun::errore) {
      if (risposta.error_code() == kConflittoDiRuolo) {
        // The peer kept its role, so we switch ours and repeat the check with a new transaction.
        // Returning afterwards is required, as the sort has moved the pairs under this loop.
        controlling_ = !controlling_;
        coppia.tentativi = 0;
        coppia.stato = StatoCoppia::attesa;
        coppia.prossimo = now;
        recompute_priorities();
      } else {
        coppia.stato = StatoCoppia::fallita;
      }
      return;
    }
    coppia.stato = StatoCoppia::riuscita;
    // Each of our checks as the controlling side carries USE-CANDIDATE.
    if (controlling_ || coppia.nominata) select(coppia, now);
    return;
  }
}

void AgenteIce::select(Coppia& coppia, Istante now) {
  if (scelta_) return;
  // coppia must be an element of coppie_, as the index comes from its address. The choice is never
  // undone: later successes return above.
  scelta_ = static_cast<std::size_t>(&coppia - coppie_.data());
  stato_ = StatoIce::connesso;
  ultimo_consenso_ = now;
  prossimo_consenso_ = now + kIntervalloConsenso;
}

void AgenteIce::handle_timeout(Istante now) {
  if (stato_ == StatoIce::in_attesa || stato_ == StatoIce::fallito) return;
  if (scelta_) {
    auto& coppia = coppie_[*scelta_];
    // Tested before sending, and strictly: consent last given at 10000 lasts through 40000 and
    // fails at 40001, hence the extra millisecond in next_timeout().
    if (now - ultimo_consenso_ > kScadenzaConsenso) {
      stato_ = StatoIce::fallito;
      return;
    }
    if (now >= prossimo_consenso_) {
      transazione_consenso_ = system_random().array<12>();
      CostruttoreStun b(kMetodoBinding, ClasseStun::richiesta, *transazione_consenso_);
      b.add_text(attributo_stun::kUsername, ufrag_remoto_ + ":" + ufrag_)
          .add_u32(attributo_stun::kPriority, peer_reflexive_priority());
      if (controlling_) {
        b.add_u64(attributo_stun::kIceControlling, spareggio_);
      } else {
        b.add_u64(attributo_stun::kIceControlled, spareggio_);
      }
      b.add_integrity(as_bytes(pwd_remoto_));
      uscita_.push_back({coppia.remoto.indirizzo, b.finish_with_fingerprint()});
      prossimo_consenso_ = now + kIntervalloConsenso;
    }
    return;
  }
  for (auto& coppia : coppie_) {
    if (coppia.stato == StatoCoppia::in_corso && coppia.tentativi >= kTentativiMassimi &&
        coppia.prossimo <= now)
      coppia.stato = StatoCoppia::fallita;
  }
  // At most one check goes out per 20 ms over all pairs, and the sorted order gives the highest
  // priority among those due its turn first.
  if (now - ultimo_invio_ >= kPassoControlli) {
    for (auto& coppia : coppie_) {
      if ((coppia.stato == StatoCoppia::attesa || coppia.stato == StatoCoppia::in_corso) &&
          coppia.prossimo <= now) {
        send_check(coppia, now);
        break;
      }
    }
  }
  check_failure(now);
}

void AgenteIce::check_failure(Istante now) {
  if (scelta_) return;
  // all_of is true for an empty list, so having no pairs yet must not count as failure; only the
  // overall wait ends that case.
  bool all_failed = !coppie_.empty() && std::all_of(coppie_.begin(), coppie_.end(), [](const Coppia& c) {
    return c.stato == StatoCoppia::fallita;
  });
  if (all_failed || now - inizio_ > kAttesaMassima) stato_ = StatoIce::fallito;
}

std::optional<Istante> AgenteIce::next_timeout() const {
  if (stato_ == StatoIce::in_attesa || stato_ == StatoIce::fallito) return std::nullopt;
  if (scelta_) return std::min(prossimo_consenso_, ultimo_consenso_ + kScadenzaConsenso + Istante(1));
  Istante next = inizio_ + kAttesaMassima + Istante(1);
  for (const auto& coppia : coppie_) {
    // A pair due at 1000 after a check sent at 990 has to wait until 1010.
    if (coppia.stato == StatoCoppia::attesa || coppia.stato == StatoCoppia::in_corso)
      next = std::min(next, std::max(coppia.prossimo, ultimo_invio_ + kPassoControlli));
  }
  return next;
}

bool AgenteIce::is_validated_remote(const Indirizzo& from) const {
  return std::any_of(coppie_.begin(), coppie_.end(), [&from](const Coppia& c) {
    return c.remoto.indirizzo == from && (c.stato == StatoCoppia::riuscita || c.convalidata);
  });
}

std::optional<CoppiaScelta> AgenteIce::selected() const {
  // The pair remains readable after consent has expired, so state() tells whether it may still be
  // used.
  if (!scelta_) return std::nullopt;
  return CoppiaScelta{coppie_[*scelta_].locale.indirizzo, coppie_[*scelta_].remoto.indirizzo};
}

}  // namespace qv::canale
