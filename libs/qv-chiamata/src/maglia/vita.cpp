// The call's life: opening, ringing, answering, the group's notices, the authorisation
// against the roster, and every way a call ends.

#include <fmt/format.h>

#include <algorithm>

#include "maglia/maglia.hpp"
#include "qv/chiamata/vista/call_view.hpp"

namespace qv::chiamata {

namespace {

// Moves a group call from free to ringing or in call and back again. Opening, answering and group
// notices change s_.fase and then ask for an authorisation; the step itself (media, notice to the
// group, window for a ringing call) runs when risposta_autorizzazione gets the roster's answer.
// Requests and timers carry the epoch they were made in, and what comes back from an earlier epoch
// is dropped. Calls end through termina or chiusa_dall_account, which both finish in azzera, so
// code that runs after them must look at the phase again.
std::string_view si_no(bool b) { return b ? "si" : "no"; }

}  // namespace

// The roster goes first, so a new call is not judged by the one of the group before. Noting
// call_id among the recent calls is what stops a late notice of this call from ringing again once
// it is over.
void Maglia::imposta_contesto(const std::string& group_id, const std::string& call_id, bool video) {
  s_.rosa.reset();
  s_.group_id = group_id;
  s_.call_id = call_id;
  s_.con_video = video;
  if (video) s_.altoparlante = true;
  aggiungi_recente(call_id);
}

void Maglia::apri(const evento_maglia::Apri& e) {
  if (s_.fase != FaseDellaMaglia::Libera) return;
  s_.occupato = false;
  imposta_contesto(e.group_id, e.call_id, e.video);
  s_.iniziata_da_me = true;
  s_.fase = FaseDellaMaglia::InChiamata;
  s_.video = e.video;
  metti_dettaglio(DettaglioDellaMaglia::InAttesa);
  diario(fmt::format("gruppo=apre video={}", si_no(e.video)));
  emetti(effetto_maglia::RinfrescaServerIce{});
  // A call opened here shows its window at once. A ringing one waits for the roster to admit the
  // caller, in the Squillo step.
  s_.finestra_presentata = true;
  media(effetto::Presenta{});
  arma_scadenza();
  // The group is told of the call, and audio is started, only when this request is answered.
  chiedi_autorizzazione({.tipo = TipoDiPasso::Apri});
}

void Maglia::rispondi(const evento_maglia::Rispondi& e) {
  if (s_.fase != FaseDellaMaglia::Squilla) return;
  // sveglia_scadenza looks at epoch and call_id, and answering sets neither here, so the deadline
  // of the ringing left running could cut short the new wait armed below.
  ferma_sveglie_vive();
  // Both are needed: answering with the camera a call that rang as voice only gives false.
  s_.con_video = e.con_telecamera && s_.video;
  if (s_.con_video) s_.altoparlante = true;
  s_.presenti_mentre_squilla.clear();
  s_.fase = FaseDellaMaglia::InChiamata;
  s_.chiamante.reset();
  metti_dettaglio(DettaglioDellaMaglia::MiCollego);
  diario("gruppo=entra");
  arma_scadenza();
  chiedi_autorizzazione({.tipo = TipoDiPasso::Entra});
}

// Unlike termina, this sends no Uscito notice to the group and sets no s_.motivo.
void Maglia::chiusa_dall_account() {
  if (s_.fase == FaseDellaMaglia::Libera) return;
  ferma_schermo_in_silenzio();
  diario("gruppo esito=nessuna da=account");
  s_.fine = UltimaFine::DaQui;
  azzera();
}

void Maglia::rifiuto_del_sistema(const evento_maglia::RifiutoDelSistema& e) {
  // The call_id check keeps a late refusal for an earlier call from ending the one ringing now.
  if (s_.fase != FaseDellaMaglia::Squilla || s_.call_id != e.call_id) return;
  diario("gruppo sistema=rifiuta");
  termina(UltimaFine::Guasto, MotivoDellaFine::NonRiuscita, "sistema");
}

// First drops notices that concern neither a new call nor the current group, then acts by phase: a
// start may ring, a ringing call follows who comes and goes, a running call adds or removes
// members.
void Maglia::avviso_del_gruppo(const evento_maglia::AvvisoDelGruppo& e) {
  s_.occupato = e.occupato;
  if (s_.fase == FaseDellaMaglia::Libera) {
    if (std::ranges::find(s_.chiamate_recenti, e.call_id) != s_.chiamate_recenti.end()) return;
  } else if (s_.group_id != e.group_id) {
    return;
  }
  emetti(effetto_maglia::RinfrescaServerIce{});
  const bool da_me = std::ranges::find(e.miei, e.mittente) != e.miei.end();
  // Taken before the phase changes below. A notice of the same group with another call_id counts
  // as different and, outside the free phase, changes nothing.
  const bool stessa = s_.call_id == e.call_id && s_.group_id == e.group_id;
  const auto& chi = e.mittente;

  if (!stessa) {
    if (e.tipo != TipoDiAvviso::Inizio || s_.fase != FaseDellaMaglia::Libera || da_me || s_.occupato) return;
    if (!e.suonabile) return diario("gruppo squillo=taciuto");
    imposta_contesto(e.group_id, e.call_id, e.video);
    // The caller is the first one present. If B joins while A's call rings, the list goes from A
    // to A, B; when A leaves B keeps it ringing, and when B leaves too the ringing ends.
    s_.presenti_mentre_squilla.push_back(chi);
    s_.fase = FaseDellaMaglia::Squilla;
    s_.chiamante = chi;
    s_.video = e.video;
    diario(fmt::format("gruppo=squilla video={}", si_no(e.video)));
    arma_scadenza();
    chiedi_autorizzazione({.tipo = TipoDiPasso::Squillo, .chiamante = chi});
  } else if (s_.fase == FaseDellaMaglia::Squilla) {
    auto& presenti = s_.presenti_mentre_squilla;
    if (!da_me && e.tipo == TipoDiAvviso::Entrato) {
      if (std::ranges::find(presenti, chi) == presenti.end()) presenti.push_back(chi);
    } else if (!da_me && e.tipo == TipoDiAvviso::Uscito) {
      std::erase(presenti, chi);
      if (presenti.empty()) termina(UltimaFine::DaLaggiu, MotivoDellaFine::UscitiTutti, "laggiu");
    } else if (da_me && e.tipo == TipoDiAvviso::Entrato) {
      // One of my own names has joined, so the call was taken on another device and the ringing
      // stops here.
      emetti(effetto_maglia::Avviso{CodiceDiAvviso::RispostoAltrove});
      termina(UltimaFine::RispostoAltrove, MotivoDellaFine::RispostoAltrove, "altrove");
    } else if (da_me && e.tipo == TipoDiAvviso::Uscito) {
      emetti(effetto_maglia::Avviso{CodiceDiAvviso::RifiutatoAltrove});
      termina(UltimaFine::RifiutatoAltrove, MotivoDellaFine::RifiutatoAltrove, "altrove");
    }
  } else if (in_chiamata()) {
    // The pair check makes a repeated join harmless: no second pair is built for the same name.
    if (e.tipo == TipoDiAvviso::Entrato && !da_me && !coppia_per_nome(chi)) {
      // At the limit the newcomer is left out and the call goes on with those already in it.
      if (s_.membri.size() >= kMembriAlPiu) {
        metti_dettaglio(DettaglioDellaMaglia::Piena);
        diario("gruppo piena");
      } else {
        aggiungi_membro(chi);
        nuova_coppia(chi, true, std::nullopt, std::nullopt);
      }
    } else if (e.tipo == TipoDiAvviso::Uscito) {
      togli_membro(chi);
      resta_solo(MotivoDellaFine::UscitiTutti);
    }
  }

  // Compared afresh instead of using stessa: a start may just have set this call up, so that it
  // matches now, and a leave may have ended it, so that the phase is free.
  if (s_.call_id == e.call_id && s_.group_id == e.group_id && !da_me && s_.fase != FaseDellaMaglia::Libera) {
    capacita_del_membro(chi, e.vede_schermi && e.tipo != TipoDiAvviso::Uscito);
    // Erasing before adding keeps a name in the list at most once, and drops it when the member
    // leaves or no longer has the flag.
    std::erase(s_.secondo_segno, chi);
    if (e.tipo != TipoDiAvviso::Uscito && e.secondo_segno) s_.secondo_segno.push_back(chi);
  }
}

void Maglia::chiedi_autorizzazione(PassoDaAutorizzare passo, std::optional<std::string> membro) {
  if (!s_.group_id || !s_.call_id) return;
  const auto id = nuovo_id();
  // Group, call and epoch are copied into the request, so the answer can be held against the state
  // it was asked in.
  s_.richieste_autorizzazione.push_back({id, s_.epoca, std::move(passo), *s_.group_id, *s_.call_id, std::move(membro)});
  emetti(effetto_maglia::ChiediAutorizzazione{*s_.group_id, id});
}

void Maglia::risposta_autorizzazione(const evento_maglia::RispostaAutorizzazione& e) {
  auto it = std::ranges::find(s_.richieste_autorizzazione, e.richiesta, &RichiestaDiAutorizzazione::id);
  if (it == s_.richieste_autorizzazione.end()) return;
  // Copied because erasing invalidates the iterator. The request goes before any check, so an
  // answer can be used once.
  const auto r = *it;
  s_.richieste_autorizzazione.erase(it);
  if (r.epoca != s_.epoca || s_.group_id != r.group_id || s_.call_id != r.call_id ||
      s_.fase == FaseDellaMaglia::Libera)
    return;
  if (!accetta(s_.rosa, e.risposta, *s_.group_id))
    return termina(UltimaFine::DaLaggiu, MotivoDellaFine::Uscita, "autorizzazione");

  // Names are gathered first and removed afterwards, so that removing a member cannot disturb the
  // loop over s_.coppie.
  std::vector<std::string> fuori;
  for (const auto& c : s_.coppie)
    if (c.dispositivo && dispositivo_fuori(s_.rosa, c.nome, *c.dispositivo)) fuori.push_back(c.nome);
  for (const auto& nome : fuori) {
    if (auto* c = coppia_per_nome(nome)) diario_coppia(*c, " dispositivo-fuori");
    togli_membro(nome);
  }
  if (in_chiamata() && s_.membri.empty() && s_.qualcuno_c_era)
    termina(UltimaFine::DaLaggiu, MotivoDellaFine::UscitiTutti, "laggiu");
  // The end just above may have freed the call, and the step that was waiting must not run on a
  // free one.
  if (s_.fase == FaseDellaMaglia::Libera) return;

  // A member the roster does not admit is removed alone; the call ends only if that leaves nobody.
  if (r.membro && !nome_ammesso(s_.rosa, *r.membro)) {
    if (auto* c = coppia_per_nome(*r.membro)) diario_coppia(*c, " respinta");
    togli_membro(*r.membro);
    return resta_solo(MotivoDellaFine::UscitiTutti);
  }

  // Shared by opening and joining. Microphone and camera are applied before the group is told, and
  // the pairs whose answers came early are built last.
  auto media_pronti = [&](TipoDiAvviso tipo, bool video) {
    arma_ricontrollo();
    media(effetto::AudioDellaChiamata{true, s_.altoparlante});
    s_.media_pronti = true;
    applica_microfono();
    applica_video();
    emetti(effetto_maglia::AvvisoAlGruppo{*s_.group_id, *s_.call_id, video, s_.schermo_possibile_nella_finestra,
                                          tipo});
    costruisci_le_coppie_autorizzate();
  };
  switch (r.passo.tipo) {
    case TipoDiPasso::Coppia: {
      auto* c = coppia_per_serial(r.passo.serial);
      // The pair may have gone, or got its connection, while the answer was on its way.
      if (!c || c->conn) break;
      // Each step's answer comes on a thread of its own: a pair's may come before the call's.
      if (!s_.media_pronti) {
        c->autorizzata_prima_dei_media = r.passo.server;
        break;
      }
      costruisci_connessione(r.passo.serial, r.passo.server);
      break;
    }
    case TipoDiPasso::Apri: media_pronti(TipoDiAvviso::Inizio, in_chiamata() && s_.video); break;
    case TipoDiPasso::Entra: media_pronti(TipoDiAvviso::Entrato, s_.con_video); break;
    case TipoDiPasso::Squillo:
      // The ringing window is shown only for a caller the roster admits; otherwise the call ends
      // without ever being presented from here.
      if (!nome_ammesso(s_.rosa, r.passo.chiamante))
        return termina(UltimaFine::DaLaggiu, MotivoDellaFine::Uscita, "autorizzazione");
      arma_ricontrollo();
      s_.finestra_presentata = true;
      media(effetto::Presenta{});
      break;
    case TipoDiPasso::Ricontrollo: arma_ricontrollo(); break;
  }
}

void Maglia::costruisci_le_coppie_autorizzate() {
  std::vector<std::pair<std::uint64_t, std::optional<ServerIceNoti>>> pronte;
  for (auto& c : s_.coppie) {
    if (!c.autorizzata_prima_dei_media) continue;
    if (!c.conn) pronte.emplace_back(c.serial, std::move(*c.autorizzata_prima_dei_media));
    // Moving the servers out leaves the outer optional set, so this reset is what marks the pair
    // as dealt with.
    c.autorizzata_prima_dei_media.reset();
  }
  for (auto& [serial, server] : pronte) {
    // Looked up again by serial, since building one connection may have changed the pairs: one
    // that is gone or already connected is skipped.
    if (const auto* c = coppia_per_serial(serial); c && !c->conn) costruisci_connessione(serial, server);
  }
}

void Maglia::arma_ricontrollo() {
  // The earlier timer is stopped first, so answers that come close together leave a single recheck
  // armed.
  ferma_se_armata(s_.sveglia_ricontrollo);
  s_.sveglia_ricontrollo = arma({.tipo = TipoDiSvegliaDellaMaglia::RicontrolloAutorizzazione, .epoca = s_.epoca});
}

void Maglia::arma_scadenza() {
  s_.scadenza = ora_ + kScadenzaMs;
  arma({.tipo = TipoDiSvegliaDellaMaglia::ScadenzaChiamata, .call_id = s_.call_id, .epoca = s_.epoca});
}

void Maglia::sveglia_ricontrollo(const SvegliaDellaMaglia& sv) {
  if (sv.epoca != s_.epoca || s_.fase == FaseDellaMaglia::Libera) return;
  // Forgotten only if it is the recorded one, so a newer timer keeps its id. The next recheck is
  // armed by the answer to this request, not here.
  if (s_.sveglia_ricontrollo == sv.id) s_.sveglia_ricontrollo.reset();
  chiedi_autorizzazione({.tipo = TipoDiPasso::Ricontrollo});
}

void Maglia::sveglia_scadenza(const SvegliaDellaMaglia& sv) {
  if (sv.epoca != s_.epoca || sv.call_id != s_.call_id) return;
  // Once somebody has been in the call the deadline has no effect. It ends a call still ringing
  // here, or one opened or joined that nobody else has entered.
  if (s_.fase == FaseDellaMaglia::Squilla || (in_chiamata() && !s_.qualcuno_c_era))
    termina(UltimaFine::SenzaRisposta, MotivoDellaFine::SenzaRisposta, "tetto");
}

void Maglia::resta_solo(MotivoDellaFine motivo) {
  // Without qualcuno_c_era, a leave notice arriving before anyone had joined would end a call that
  // is still waiting for its first member.
  if (in_chiamata() && s_.membri.empty() && s_.qualcuno_c_era) termina(UltimaFine::DaLaggiu, motivo, "laggiu");
}

void Maglia::togli_e_forse_termina(const std::string& nome) {
  togli_membro(nome);
  resta_solo(MotivoDellaFine::NonRiuscita);
}

void Maglia::termina(UltimaFine fine, MotivoDellaFine motivo, std::string_view da) {
  ferma_schermo_in_silenzio();
  // Sent before azzera, while the ids and the phase are still those of the call. A call that was
  // only ringing sends no leave notice, as it never joined.
  if (in_chiamata() && s_.group_id && s_.call_id)
    emetti(effetto_maglia::AvvisoAlGruppo{*s_.group_id, *s_.call_id, s_.con_video, s_.schermo_possibile_nella_finestra,
                                          TipoDiAvviso::Uscito});
  s_.fine = fine;
  s_.motivo = motivo;
  diario(fmt::format("gruppo fine={} motivo={} da={}", parola_dell_ultima_fine(fine).value_or(""),
                     parola_del_motivo(motivo), da));
  azzera();
}

}  // namespace qv::chiamata
