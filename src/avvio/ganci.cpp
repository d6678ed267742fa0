/*
 * Ties the engine's event pump to the desktop, and clears what is held in memory when the core
 * closes or the main window loses focus. The raw hook sees a batch first and passes it to calls,
 * notices, media, the capture rule and, after a detachment, the key renewal. The JSON hook then
 * adds rows and entries to the batch and forwards it to the window, going on with the same
 * `lotto`. In both hooks a managed state that is not registered just skips the step that needs it.
 */
#include "avvio/ganci.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>

#include "avvio/avvio.hpp"
#include "avvio/chiamate_all_avvio.hpp"
#include "avvio/finestra_principale.hpp"
#include "chiamate/chiamate.hpp"
#include "comandi/righe_degli_eventi.hpp"
#include "comandi/stati.hpp"
#include "comandi/tabella.hpp"
#include "comandi/voci_degli_eventi.hpp"
#include "custodia/apertura.hpp"
#include "media/anteprime.hpp"
#include "media/eventi_dei_media.hpp"
#include "media/registratore.hpp"
#include "media/registro_media.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/domande.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "sistema/notifiche.hpp"
#include "viste/protezione.hpp"
#include "viste/cattura.hpp"
#include "viste/sblocchi.hpp"

namespace qv::desktop {

void FinestreDelGuscio::emit_to(std::string_view finestra, std::string_view evento, std::string payload) {
  guscio_.emetti(finestra, evento, std::move(payload));
}

bool renew_if_detached(Nucleo& nucleo) {
  std::optional<std::uint64_t> quando;
  {
    // The client handle ends with this block, so the renewal below starts without this thread
    // still holding it.
    auto client = nucleo.nucleo_client();
    if (!client) return false;
    auto letto = (*client)->read_staccato();
    // A failed read leaves `quando` empty and so ends in the refusal below: the key is renewed
    // only on a time actually read from the store.
    if (letto) quando = *letto;
  }
  if (!quando) {
    nucleo.log("staccato: il magazzino non lo conferma, la chiave resta");
    return false;
  }
  if (auto rifatta = renew_key_after_detach(nucleo, *quando); !rifatta) {
    nucleo.log("staccato: la chiave non si rifa': " + rifatta.error());
    return false;
  }
  return true;
}

namespace {

// The callback runs when the notice is activated, long after this function may have returned, so
// `programma` and `notifiche` must outlive it. It moves to the window's thread before touching the
// window, and brings it to the front only if showing it succeeded.
void show_toast(Programma& programma, Notifiche* notifiche, const TestoNotifica& testo) {
  auto mostrato = programma.toast->show_message_toast(testo, [&programma, notifiche](std::optional<std::string> tag) {
    on_notification_activated(notifiche, tag, [&programma] {
      auto& finestre = programma.finestre;
      finestre.sul_filo_della_finestra([&finestre] {
        if (finestre.mostra(guscio::kFinestraPrincipale)) finestre.porta_davanti(guscio::kFinestraPrincipale);
      });
    });
  });
  if (!mostrato) std::fprintf(stderr, "morvane: la notifica non si mostra: %s\n", mostrato.error().c_str());
}

void notify_messages(Programma& programma, Nucleo& nucleo, std::span<const client::ClientEvent> eventi,
                     DiscrezioneDelLotto& lotto) {
  auto* notifiche = programma.stati.trova<Notifiche>();
  auto* impostazioni = programma.stati.trova<ImpostazioniPc>();
  if (!notifiche || !impostazioni || !programma.toast) return;
  // Focus, notice context, preview setting and time are read once, so that the whole batch is
  // judged against the same picture.
  const bool davanti = programma.finestre.in_primo_piano(guscio::kFinestraPrincipale);
  const auto contesto = notifiche->notifiche_snapshot();
  const auto anteprima = impostazioni->valori().anteprima;
  const auto adesso = nucleo.piattaforma.orologio->unix_ms();
  // Both must hold: a chat left open in a window that is behind others still gets its notices.
  auto guardata = [&](std::string_view chiave) { return davanti && contesto.conversazione_aperta == chiave; };
  // Each chat's facts once for the batch: reading them opens its settings in the store.
  std::map<std::string, std::optional<InfoNotificaChat>, std::less<>> info_delle_chat;
  // A failed read is kept as an empty entry too, so five messages from one peer ask the store once
  // even when it cannot answer. The returned reference stays valid while other chats are added,
  // because inserting into a std::map does not move its elements.
  auto info_of = [&](std::string_view peer) -> const std::optional<InfoNotificaChat>& {
    auto it = info_delle_chat.find(peer);
    if (it != info_delle_chat.end()) return it->second;
    std::optional<InfoNotificaChat> info;
    if (auto fatti = message_notice_facts(nucleo, peer, anteprima, adesso, contesto.fuso_min)) {
      info = InfoNotificaChat{fatti->nome, fatti->muted, fatti->blocked, fatti->richiesta, fatti->decisione, true};
    }
    return info_delle_chat.emplace(std::string(peer), std::move(info)).first->second;
  };
  for (const auto& evento : eventi) {
    std::optional<TestoNotifica> testo;
    if (const auto* m = std::get_if<client::eventi::MessageReceived>(&evento)) {
      // The chat on screen in front gets no notice, whatever its facts; a call's record tells of
      // a call that rang here already, and is no new message: only a missed call that nobody has
      // looked at gives one, once, as the call log counts it.
      if (guardata(m->peer)) continue;
      // A call record without a row id cannot be looked up in the call log, so it gives no notice
      // either.
      if (m->chiamata && !(m->row_id && missed_call_unseen(nucleo, *m->row_id))) continue;
      const auto& info = info_of(m->peer);
      // Only facts the core could not give leave the notice to the chat's discretion.
      const bool discreta = !info && chat_under_discrezione(nucleo, m->peer, lotto);
      testo = m->chiamata ? missed_call_notification(m->peer, info, contesto, discreta)
                          : direct_notification(m->peer, m->body, info, contesto, false, discreta);
    } else if (const auto* g = std::get_if<client::eventi::GroupMessage>(&evento)) {
      // Without facts the group goes on with no name and counts as not muted.
      const auto fatti = group_notice_facts(nucleo, g->group_id, adesso);
      const InfoNotificaGruppo info{g->group_id, notification_sender_name(nucleo, g->sender), g->body,
                                    fatti ? std::optional<std::string>(fatti->nome) : std::nullopt,
                                    fatti && fatti->muted};
      // The group on screen is not skipped earlier, as a direct chat is: whether it is being
      // watched goes into the decision together with the preview setting.
      testo = group_notification(info, anteprima, contesto, guardata(group_chat_key(g->group_id)));
    }
    if (testo) show_toast(programma, notifiche, *testo);
  }
}

}  // namespace

// The order of the steps matters where one reads what another changed: the capture rule takes the
// batch in before the call view is refreshed. Call routing and the media registry do their part
// even when there is no core; notices and the key renewal need one.
void handle_engine_events(Programma& programma, std::span<const client::ClientEvent> eventi,
                          DiscrezioneDelLotto& lotto) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  route_call_events(programma, eventi);
  if (nucleo) notify_messages(programma, *nucleo, eventi, lotto);
  if (auto* registro = programma.stati.trova<RegistroMedia>()) forget_media_of_events(*registro, eventi);
  if (auto* protezione = programma.stati.trova<Protezione>()) {
    // A switch that fails on has already hidden the window; one that fails off changes nothing.
    (void)protezione->follow_engine_events(
        eventi, [&programma](bool on) { return switch_main_window_capture(&programma.finestre, on); });
  }
  // After the protected chats took the batch in, so that the view sent again reads the new setting.
  const bool schermate = std::ranges::any_of(eventi, [](const client::ClientEvent& e) {
    return std::holds_alternative<client::eventi::NienteSchermate>(e) ||
           std::holds_alternative<client::eventi::GroupNienteSchermate>(e);
  });
  // One refresh per batch is enough, however many chats changed their screenshot setting, because
  // the view is sent again as a whole.
  if (auto* chiamate = programma.stati.trova<Chiamate>(); chiamate && schermate) chiamate::rinfresca_se_in_chiamata(*chiamate);
  const bool staccato = std::ranges::any_of(
      eventi, [](const client::ClientEvent& e) { return std::holds_alternative<client::eventi::Staccato>(e); });
  if (staccato && nucleo) {
    // One renewal per batch, however many detachments it holds.
    try {
      // The renewal runs apart from the pump's thread, which goes on with the batch meanwhile. The
      // core is borrowed by pointer and must outlive this thread. If the thread cannot be started,
      // the key stays as it is.
      std::thread([nucleo] {
        pthread_setname_np(pthread_self(), "morvane-chiave-nuova");
        (void)renew_if_detached(*nucleo);
      }).detach();
    } catch (const std::system_error&) {
    }
  }
}

Fatto install_nucleo_hooks(Programma& programma) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  if (!nucleo) return std::unexpected(std::string("il nucleo non c'e'"));
  {
    // Set before the pump starts, so that a closing brought about by the very first batch already
    // finds its hook.
    std::lock_guard chiusura(nucleo->closed_hook_mutex);
    nucleo->closed_hook = [&programma] { on_nucleo_closed(programma.stati, &programma.finestre); };
  }
  // Held until the function returns: both hooks are in place before the pump starts, and
  // `start_pompa` is called with this mutex locked.
  std::lock_guard lock(nucleo->pompa_mutex);
  nucleo->pompa.raw_hook = std::make_shared<const GancioGrezzo>(
      [&programma](std::span<const client::ClientEvent> eventi, DiscrezioneDelLotto& lotto) {
        handle_engine_events(programma, eventi, lotto);
      });
  nucleo->pompa.json_hook = std::make_shared<const GancioJson>([&programma, nucleo](protocol::json::Value valore,
                                                                                    DiscrezioneDelLotto& lotto) {
    auto* registro = programma.stati.trova<RegistroMedia>();
    auto* protezione = programma.stati.trova<Protezione>();
    // Rows need both the registry and the protection; if either is absent, the batch still goes
    // out with its entries alone.
    if (registro && protezione) {
      attach_event_rows(valore, *nucleo,
                        {*registro, *protezione, &programma.finestre, nucleo->piattaforma.orologio->unix_ms()}, lotto);
    }
    attach_event_entries(valore, *nucleo);
    FinestreDelGuscio finestre(programma.finestre);
    // Must come last: it takes the value away, and what was attached above travels with it to the
    // window.
    forward_nucleo_eventi(std::move(valore), nucleo, lotto, finestre);
  });
  return start_pompa(*nucleo);
}

// Clears the program's own memory first and the web content last, so a failure there, which is
// only logged, leaves nothing else undone. A null `finestre` means there is no web content to
// clear.
void on_nucleo_closed(const StatiGestiti& stati, guscio::Guscio* finestre) {
  if (auto* registro = stati.trova<RegistroMedia>()) clear_media_registro(*registro);
  if (auto* registratore = stati.trova<Registratore>()) (void)registratore->cancel_voice_recording();
  if (auto* anteprime = stati.trova<Anteprime>()) clear_anteprime(*anteprime);
  if (auto* accumulo = stati.trova<Accumulo>()) {
    // Both lists are emptied under one lock, so no other holder of the mutex sees one cleared and
    // the other still full.
    std::lock_guard lock(accumulo->mutex);
    accumulo->messages.clear();
    accumulo->group_messages.clear();
  }
  if (finestre == nullptr) return;
  if (auto tolti = finestre->togli_dati_di_navigazione(guscio::kFinestraPrincipale); !tolti) {
    std::fprintf(stderr, "morvane: i dati di navigazione del webview non si tolgono: %s\n", tolti.error().c_str());
  }
}

void main_window_focus_lost(const StatiGestiti& stati) {
  auto* sblocchi = stati.trova<Sblocchi>();
  if (sblocchi == nullptr) return;
  // The drain returns the chats it closed, and only their media are forgotten: with two chats
  // unlocked, those two lose their handles and the other chats keep theirs.
  const auto richiuse = sblocchi_drain(*sblocchi);
  if (auto* registro = stati.trova<RegistroMedia>()) {
    for (const auto& peer : richiuse) forget_media_of_chat(*registro, peer);
  }
}

}  // namespace qv::desktop
