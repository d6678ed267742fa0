/*
 * Turns each input for the group call into a new state and a list of effects, then carries the
 * effects out in order. Media effects gather into batches that pass through the connection table
 * before the host gets them; the rest go to the host or arm a timer. Timers and the host's answers
 * come back as new inputs through a weak reference. A step holds the cell's lock until its last
 * effect is done, so a host operation must not query the state or step again on the same thread.
 */
#include "chiamate/cella_della_maglia.hpp"

#include <chrono>
#include <type_traits>
#include <utility>
#include <variant>

#include "qv/chiamata/maglia/passo.hpp"

namespace qv::desktop::chiamate {

namespace uscita_maglia = chiamata::effetto_maglia;
namespace ingresso_maglia = chiamata::evento_maglia;

namespace {

// Wider than gate_of: every phase but Libera counts, so a call can be under way while its gate is
// still shut.
bool holds_call(const chiamata::StatoDellaMaglia& stato) { return stato.fase != chiamata::FaseDellaMaglia::Libera; }
bool gate_of(const chiamata::StatoDellaMaglia& stato) { return stato.fase == chiamata::FaseDellaMaglia::InChiamata; }

}  // namespace

std::optional<chiamata::AzioneMedia> azione_media_da_effetto_della_maglia(const chiamata::EffettoDellaMaglia& effetto) {
  if (const auto* avviso = std::get_if<uscita_maglia::Avviso>(&effetto)) {
    switch (avviso->codice) {
      case chiamata::CodiceDiAvviso::RispostoAltrove:
        return chiamata::azione_media_semplice("risposto-altrove");
      case chiamata::CodiceDiAvviso::RifiutatoAltrove:
        return chiamata::azione_media_semplice("rifiutato-altrove");
      case chiamata::CodiceDiAvviso::ServerMancanti:
        // With no action, carry_out goes on to its Avviso branch and logs the missing servers. A
        // code added without a case here would end there too, under the same log text.
        return std::nullopt;
    }
  }
  if (const auto* media = std::get_if<uscita_maglia::Media>(&effetto)) return chiamata::azione_media_da_effetto(media->effetto);
  return std::nullopt;
}

std::shared_ptr<CellaDellaMaglia> CellaDellaMaglia::create(std::unique_ptr<AmbienteDellaMaglia> host,
                                                           std::function<void(esecuzione::Durata)> dormi) {
  return create(std::move(host), timers_on_threads(std::move(dormi), "morvane-sveglia-maglia"));
}

std::shared_ptr<CellaDellaMaglia> CellaDellaMaglia::create(std::unique_ptr<AmbienteDellaMaglia> host,
                                                           Temporizzatore temporizzatore) {
  std::shared_ptr<CellaDellaMaglia> cella(new CellaDellaMaglia(std::move(host), std::move(temporizzatore)));
  // The weak reference can only be set once a shared_ptr owns the cell. Left empty, every timer
  // and host answer would be dropped.
  cella->me_ = cella;
  return cella;
}

void CellaDellaMaglia::attach_table(std::shared_ptr<TabellaDelleConnessioni> tabella) {
  // The flag settles only competing attachments. flush reads tabella_ without it, so the table
  // belongs in place before other threads step the cell.
  std::call_once(tabella_messa_, [&] { tabella_ = std::move(tabella); });
}

// Callers hold lock_. The table's own lock ends with the inner block, before the host is called,
// and a batch the filter leaves empty is not delivered.
void CellaDellaMaglia::flush(std::vector<chiamata::AzioneMedia> lotto, bool cancello) {
  if (tabella_) {
    std::lock_guard guardia(tabella_->lock);
    lotto = tabella_->connessioni.filtra_azioni_media(std::move(lotto), cancello);
  }
  if (!lotto.empty()) host_->deliver_actions(std::move(lotto));
}

void CellaDellaMaglia::arm_timer(std::uint64_t id, std::uint64_t ms) {
  // The callback keeps copies of the weak reference and the id, never a bare pointer to the cell,
  // so it may outlive it.
  temporizzatore_(std::chrono::milliseconds(ms),
                  [me = me_, id] { step_mesh_if_alive(me, ingresso_maglia::Sveglia{id}); });
}

// Neighbouring media effects share one batch, and any other effect first sends what has gathered,
// which keeps the mesh's order. Media A, media B, a log line and media C give a flush of A and B,
// the log line, then C in the step's closing flush.
void CellaDellaMaglia::carry_out(chiamata::EffettoDellaMaglia effetto, std::vector<chiamata::AzioneMedia>& lotto,
                                 bool cancello) {
  if (auto azione = azione_media_da_effetto_della_maglia(effetto)) {
    lotto.push_back(std::move(*azione));
    return;
  }
  if (!lotto.empty()) flush(std::exchange(lotto, {}), cancello);
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, uscita_maglia::Vista>) {
          // The context's lock is taken alone, inside the cell's: never the other way round.
          std::optional<chiamata::RosaDelGruppo> rosa;
          // Names are taken only when the stored context is for this very group; otherwise the
          // view goes out with no roster instead of another group's names.
          if (e.vista.group_id) {
            if (auto contesto = mesh_group_context_for(*this, *e.vista.group_id)) rosa = std::move(contesto->rosa);
          }
          host_->emit_view(chiamata::vista_della_maglia_per_la_finestra(e.vista, rosa));
        } else if constexpr (std::is_same_v<E, uscita_maglia::AvvisoAlGruppo> || std::is_same_v<E, uscita_maglia::SegnaleAlMembro>) {
          host_->send_signal(std::move(e));
        } else if constexpr (std::is_same_v<E, uscita_maglia::ChiediAutorizzazione>) {
          // The request's number travels with the callback, so the mesh can tell which request an
          // answer belongs to. lock_ is still held here, so the answer must not be given from
          // within this call.
          host_->start_group_authorization(e.group_id, [me = me_, richiesta = e.richiesta](
                                                           std::optional<chiamata::RispostaDiAutorizzazione> risposta) {
            step_mesh_if_alive(me, ingresso_maglia::RispostaAutorizzazione{richiesta, std::move(risposta)});
          });
        } else if constexpr (std::is_same_v<E, uscita_maglia::Avviso>) {
          host_->log_line("chiamata gruppo avviso=server-mancanti");
        } else if constexpr (std::is_same_v<E, uscita_maglia::Chiusa>) {
          host_->forget_proposal();
        } else if constexpr (std::is_same_v<E, uscita_maglia::Diario>) {
          host_->log_line("chiamata " + e.testo);
        } else if constexpr (std::is_same_v<E, uscita_maglia::RinfrescaServerIce>) {
          host_->refresh_ice();
        } else if constexpr (std::is_same_v<E, uscita_maglia::ChiediServerIce>) {
          host_->ask_ice_servers(e.attesa_ms, [me = me_, richiesta = e.richiesta](std::optional<chiamata::ServerIceNoti> server) {
            step_mesh_if_alive(me, ingresso_maglia::RispostaServerIce{server, richiesta});
          });
        } else if constexpr (std::is_same_v<E, uscita_maglia::ArmaSveglia>) {
          arm_timer(e.id, e.ms);
        }
        // A stopped timer is already forgotten by the mesh; a media effect with no action is dropped.
      },
      std::move(effetto));
}

void step_group_mesh(CellaDellaMaglia& cella, chiamata::EventoDellaMaglia evento) {
  std::lock_guard guardia(cella.lock_);
  // A step that breaks off leaves the fresh state: no group call, and the lock still usable.
  auto stato = std::exchange(cella.stato_, chiamata::StatoDellaMaglia{});
  // The time is read after the lock is taken, so a long wait for the lock does not hand the mesh a
  // stale one.
  auto esito = chiamata::passo_della_maglia(std::move(stato), std::move(evento), cella.host_->now_unix_ms());
  cella.stato_ = std::move(esito.stato);
  const bool attiva = holds_call(cella.stato_);
  // exchange gives back the old value, so the host hears only of changes: once when a call begins,
  // not at the steps within it, and once when it ends.
  if (cella.attiva_.exchange(attiva) != attiva) cella.host_->busy_in_group(attiva);
  // Taken from the state after the step and used for all its batches: the step that enters
  // InChiamata already sends with the gate open.
  const bool cancello = gate_of(cella.stato_);
  std::vector<chiamata::AzioneMedia> lotto;
  for (auto& effetto : esito.effetti) cella.carry_out(std::move(effetto), lotto, cancello);
  // Even empty: the table may let go of what it held.
  cella.flush(std::move(lotto), cancello);
}

void step_mesh_if_alive(const std::weak_ptr<CellaDellaMaglia>& cella, chiamata::EventoDellaMaglia evento) {
  // The locked pointer keeps the cell alive until the step returns, even if its other owners let
  // go meanwhile.
  if (auto viva = cella.lock()) step_group_mesh(*viva, std::move(evento));
}

chiamata::CallView mesh_call_view(CellaDellaMaglia& cella) {
  chiamata::VistaDellaMaglia vista;
  {
    // Only the copy is made under lock_; the names are looked up after it is released.
    std::lock_guard guardia(cella.lock_);
    vista = chiamata::vista_della_maglia(cella.stato_);
  }
  std::optional<chiamata::RosaDelGruppo> rosa;
  if (vista.group_id) {
    if (auto contesto = mesh_group_context_for(cella, *vista.group_id)) rosa = std::move(contesto->rosa);
  }
  return chiamata::vista_della_maglia_per_la_finestra(vista, rosa);
}

std::optional<ContestoDelGruppo> mesh_group_context_for(CellaDellaMaglia& cella, std::string_view group_id) {
  std::lock_guard guardia(cella.lock_del_contesto_);
  if (!cella.contesto_ || cella.contesto_->group_id != group_id) return std::nullopt;
  // A copy, so the caller can use it after the lock is gone and a later context does not change
  // it.
  return cella.contesto_;
}

void mesh_set_group_context(CellaDellaMaglia& cella, ContestoDelGruppo contesto) {
  std::lock_guard guardia(cella.lock_del_contesto_);
  cella.contesto_ = std::move(contesto);
}

bool mesh_accepts_signal(CellaDellaMaglia& cella, std::string_view call_id, const std::optional<std::string>& group_id,
                         bool di_gruppo) {
  std::lock_guard guardia(cella.lock_);
  // Without di_gruppo the group id is not compared and the call id alone decides.
  if (di_gruppo && group_id != cella.stato_.group_id) return false;
  return chiamata::chiamata_gia_vista(cella.stato_, call_id, false, std::nullopt);
}

std::optional<MembroDellaConnessione> mesh_member_for(CellaDellaMaglia& cella, std::uint64_t conn) {
  std::lock_guard guardia(cella.lock_);
  auto vista = chiamata::vista_della_maglia(cella.stato_);
  if (!vista.group_id) return std::nullopt;
  for (auto& persona : vista.persone) {
    // Moving the strings out is harmless: vista is a local copy and the function returns at once.
    if (persona.conn == conn) return MembroDellaConnessione{std::move(*vista.group_id), std::move(persona.nome)};
  }
  return std::nullopt;
}

bool mesh_release_gate(CellaDellaMaglia& cella) {
  std::lock_guard guardia(cella.lock_);
  return gate_of(cella.stato_);
}

void mesh_flush_actions(CellaDellaMaglia& cella) {
  std::lock_guard guardia(cella.lock_);
  if (!cella.tabella_) return;
  // The gate is read straight from the state because mesh_release_gate would lock lock_ a second
  // time.
  cella.flush({}, gate_of(cella.stato_));
}

}  // namespace qv::desktop::chiamate
