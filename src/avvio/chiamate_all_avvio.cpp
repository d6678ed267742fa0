#include "avvio/chiamate_all_avvio.hpp"

#include <pthread.h>

#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "avvio/avvio.hpp"
#include "chiamate/ambiente_desktop.hpp"
#include "chiamate/avviso.hpp"
#include "chiamate/chiamata_di_gruppo.hpp"
#include "chiamate/chiamate.hpp"
#include "chiamate/deposito_server_ice.hpp"
#include "chiamate/finestre_della_chiamata.hpp"
#include "chiamate/legami_della_finestra.hpp"
#include "chiamate/router.hpp"
#include "chiamate/tempo_delle_chiamate.hpp"
#include "chiamate/vista.hpp"
#include "comandi/schermate_della_chat.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/domande.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/ice.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/varco/viste_chiamate.hpp"
#include "sistema/cattura_dello_schermo.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/maschera_della_cattura.hpp"
#include "sistema/schermatura.hpp"
#include "sistema/veglia.hpp"
#include "sistema/webrtc/connessione_gst.hpp"
#include "viste/cattura.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {

namespace {

// Test runs only: calls that must be heard where no sound server runs send a tone.
webrtc::Suono sound_of_the_calls() {
  const char* tono = std::getenv("MORVANE_PROVA_TONO");
  return tono != nullptr && std::string_view(tono) == "1" ? webrtc::Suono::Tono : webrtc::Suono::DelSistema;
}

// Test runs only: calls whose camera must show moving pictures where the PC has none send the test
// picture; no call ever sends it otherwise.
OrigineDellaTelecamera camera_of_the_calls() {
  const char* prova = std::getenv("MORVANE_PROVA_TELECAMERA");
  return OrigineDellaTelecamera{.di_prova = prova != nullptr && std::string_view(prova) == "1"};
}

// The program's clock, which the calls' time and every wait of theirs follow: their timers, the
// ICE cache's retries, the call windows' steps and the notification's delay. Read while the
// program stands.
std::shared_ptr<esecuzione::Orologio> clock_of_the_calls(Programma& programma) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  return nucleo ? nucleo->piattaforma.orologio : esecuzione::orologio_di_sistema();
}

// Unbounded: a step that sends never waits for the network.
class CodaDeiSegnali {
 public:
  void metti(VoceDellaCoda voce) {
    {
      std::lock_guard guardia(lock_);
      voci_.push_back(std::move(voce));
    }
    pronta_.notify_one();
  }
  VoceDellaCoda prendi() {
    std::unique_lock guardia(lock_);
    pronta_.wait(guardia, [&] { return !voci_.empty(); });
    auto voce = std::move(voci_.front());
    voci_.pop_front();
    return voce;
  }

 private:
  std::mutex lock_;
  std::condition_variable pronta_;
  std::deque<VoceDellaCoda> voci_;  // under lock_
};

// The outcome of a signal that asked for a receipt goes back to the call as its receipt.
class RicevuteAllaChiamata final : public RouterDelleChiamate {
 public:
  explicit RicevuteAllaChiamata(std::shared_ptr<chiamate::RiferimentoChiamata> riferimento)
      : riferimento_(std::move(riferimento)) {}
  void signal_outcome(std::uint64_t report, bool riuscito) override {
    std::weak_ptr<chiamate::CellaDellaChiamata> cella;
    {
      std::lock_guard guardia(riferimento_->lock);
      cella = riferimento_->cella;
    }
    chiamate::step_call_if_alive(cella, chiamata::evento::RicevutaDelSegnale{report, riuscito});
  }

 private:
  std::shared_ptr<chiamate::RiferimentoChiamata> riferimento_;
};

void registro_log_if_ready(Programma& programma, std::string_view riga) {
  chiamate::registro_log_if_ready(programma.stati.trova<Nucleo>(), riga);
}

void start_signal_thread(Programma& programma, std::shared_ptr<CodaDeiSegnali> coda,
                         std::shared_ptr<RouterDelleChiamate> ricevute) {
  try {
    std::thread([&programma, coda = std::move(coda), ricevute = std::move(ricevute)] {
      pthread_setname_np(pthread_self(), "morvane-segnali-chiamata");
      const std::weak_ptr<RouterDelleChiamate> router = ricevute;
      for (;;) {
        auto voce = coda->prendi();
        auto* nucleo = programma.stati.trova<Nucleo>();
        handle_queued_signal(nucleo, voce, nucleo ? nucleo->piattaforma.orologio->adesso() : voce.queued_at, router);
      }
    }).detach();
  } catch (const std::system_error&) {
    registro_log_if_ready(programma, "chiamata coda=filo-mancato");
  }
}

// What the call's notification shows, read when the call begins to ring.
struct AvvisoInArrivo {
  std::string titolo;
  bool video = false;
  // Where a notification that could not be shown is logged.
  std::weak_ptr<Nucleo> nucleo;
};

AvvisoInArrivo incoming_call_toast(Programma& programma, const chiamata::CallView& vista) {
  const auto& peer = vista.peer;
  auto* nucleo = programma.stati.trova<Nucleo>();
  const bool discreto = peer && (!nucleo || chat_under_discrezione(*nucleo, *peer));
  // The peer is an address: the caller is named as the chat list names the contact.
  std::optional<std::string> chi = peer;
  if (peer && nucleo && !discreto) {
    if (auto nome = notification_sender_name(*nucleo, *peer); !nome.empty()) chi = std::move(nome);
  }
  const auto gruppo = vista.gruppo ? std::optional(vista.gruppo->nome) : std::nullopt;
  return {chiamate::titolo_avviso_chiamata(gruppo, chi, discreto), vista.video, programma.stati.condividi<Nucleo>()};
}

// The call's notification, once its delay has passed. The thread holds the calls and the
// notifications, not the program: a short-lived program may be gone by the time it wakes. Its
// buttons act on a thread of their own, off the one that reports them, while the window's loop,
// and so the program, runs.
void incoming_call_toast_thread(Programma& programma, guscio::Guscio& finestre, std::weak_ptr<Chiamate> debole,
                                std::shared_ptr<Toast> toast, AvvisoInArrivo avviso,
                                const std::function<void(esecuzione::Durata)>& dormi) {
  auto attivata = [&programma](int codice) {
    try {
      std::thread([&programma, codice] {
        pthread_setname_np(pthread_self(), "morvane-avviso-chiamata");
        if (auto* vive = programma.stati.trova<Chiamate>()) {
          chiamate::azione_avviso_chiamata(*vive, programma.finestre,
                                           static_cast<std::uint8_t>(codice == 0 || codice == 1 ? codice : 2));
        }
      }).detach();
    } catch (const std::system_error&) {
      registro_log_if_ready(programma, "chiamata toast=azione-persa");
    }
  };
  chiamate::show_call_toast_when_due(dormi, finestre, debole, *toast, avviso.titolo, avviso.video, attivata,
                                     [&avviso](std::string riga) { chiamate::registro_log_if_ready(avviso.nucleo.lock().get(), riga); });
}

// Entering the ringing raises the notification, leaving it withdraws it.
void notify_the_ringing(Programma& programma, chiamate::FaseDellAvviso& fase, const chiamata::CallView& vista) {
  switch (chiamate::passo_dell_avviso(fase, vista.fase)) {
    case chiamate::PassoDellAvviso::Ritira:
      // Posted: the step that emits may hold its cell.
      if (programma.toast) programma.finestre.sul_filo_della_finestra([&programma] { programma.toast->hide_call_toast(); });
      break;
    case chiamate::PassoDellAvviso::Mostra:
      if (!programma.toast) break;
      try {
        std::thread([&programma, &finestre = programma.finestre, debole = std::weak_ptr(programma.stati.condividi<Chiamate>()),
                     toast = programma.toast, avviso = incoming_call_toast(programma, vista),
                     dormi = chiamate::sleep_of_the_calls(clock_of_the_calls(programma))]() mutable {
          pthread_setname_np(pthread_self(), "morvane-toast-chiamata");
          incoming_call_toast_thread(programma, finestre, std::move(debole), std::move(toast), std::move(avviso), dormi);
        }).detach();
      } catch (const std::system_error&) {
        // No notification; the call window rings all the same.
      }
      break;
    case chiamate::PassoDellAvviso::Niente:
      break;
  }
}

// A call's chat not yet asked of the core this run: its no-screenshots setting is read here, on
// the step that emits (as its name is), so that the first view of it already carries it. The
// main window's exclusion is decided on its own thread, posted: the step holds its cell.
void check_the_call_chat_protection(Programma& programma, chiamate::ChiaveDellaVista& chiave, const chiamata::CallView& vista) {
  const auto nuova = chiave.chiave_della_chat(vista);
  auto* nucleo = programma.stati.trova<Nucleo>();
  auto* protezione = programma.stati.trova<Protezione>();
  if (!nuova || !nucleo || !protezione) return;
  const auto bandita = [nucleo](std::string_view chat) { return comandi::conversation_niente_schermate(*nucleo, chat); };
  if (!chiamate::controlla_protezione_della_chat(*nuova, *protezione, bandita)) return;
  programma.finestre.sul_filo_della_finestra([&programma] {
    auto* p = programma.stati.trova<Protezione>();
    // A switch that fails on has already hidden the window; one that fails off changes nothing.
    if (!p) return;
    (void)p->decisione_finestra_principale(
        Dopo::CambioDelleChat, [&programma](bool on) { return switch_main_window_capture(&programma.finestre, on); });
  });
}

// To the main window and the call window, the peer of a hidden chat masked.
void emit_call_view(Programma& programma, chiamate::FinestraCorrente& finestra, chiamate::FaseDellAvviso& fase,
                    chiamate::ChiaveDellaVista& chiave, chiamate::NomeDellaChiamata& nomi, const chiamata::CallView& vista) {
  notify_the_ringing(programma, fase, vista);
  check_the_call_chat_protection(programma, chiave, vista);
  auto json = protocol::json::to_json(varco::call_view_json(chiamate::view_for_the_interface(
      vista, programma.stati.trova<Nucleo>(), programma.stati.trova<Protezione>(), nomi)));
  std::optional<std::string> etichetta;
  {
    std::lock_guard guardia(finestra.lock);
    etichetta = finestra.etichetta;
  }
  programma.finestre.emetti(guscio::kFinestraPrincipale, "chiamata-vista", json);
  if (etichetta) programma.finestre.emetti(*etichetta, "chiamata-vista", json);
}

// Each view emitted: the call-window thread is told first whether a protected screen is received,
// and the call window's page is woken after it.
void emetti_chiamata_vista(Programma& programma, chiamate::CanaleDellaFinestra& canale,
                           chiamate::FinestraCorrente& finestra, chiamate::FaseDellAvviso& fase,
                           chiamate::ChiaveDellaVista& chiave, chiamate::NomeDellaChiamata& nomi,
                           const chiamata::CallView& vista) {
  canale.manda(chiamate::SchermoProtetto{chiamate::receives_protected_screen(vista)});
  emit_call_view(programma, finestra, fase, chiave, nomi, vista);
  canale.manda(chiamate::Sveglia{});
}

// A refresh never shows the end of a call again.
void rinfresca_vista(Programma& programma, chiamate::CanaleDellaFinestra& canale, chiamate::FaseDellAvviso& fase,
                     chiamate::ChiaveDellaVista& chiave, Chiamate& vive) {
  auto vista = chiamate::current_call_view(vive);
  if (vista.fase == "libera") return;
  emetti_chiamata_vista(programma, canale, *vive.finestra, fase, chiave, *vive.nome_del_pari, vista);
}

// The call window's media on webrtcbin, reporting to the calls once they exist. Each connection
// gathers through the cached servers its policy allows, while their credentials hold.
chiamate::RapportiDeiMedia media_reports(Programma& programma) {
  auto server_per = [&programma](std::uint64_t conn) -> std::optional<protocol::ConfigurazioneIce> {
    auto* calls = programma.stati.trova<Chiamate>();
    auto* nucleo = programma.stati.trova<Nucleo>();
    if (!calls || !nucleo) return std::nullopt;
    return chiamate::server_ice_per_connessione(*calls, conn, nucleo->piattaforma.orologio->unix_ms() / 1000);
  };
  return chiamate::reports_to_the_calls([&programma] { return programma.stati.trova<Chiamate>(); },
                                        [&programma] { return programma.stati.trova<Nucleo>(); },
                                        [&programma](std::string riga) { registro_log_if_ready(programma, riga); },
                                        std::move(server_per));
}

// The close button of a call window during a call hangs up; the window goes five seconds later
// if it is still there. Any other close goes through at once.
bool on_call_window_close(Programma& programma, const std::string& etichetta) {
  auto* chiamate = programma.stati.trova<Chiamate>();
  if (!chiamate || !chiamate::hang_up_on_close(*chiamate, etichetta)) return false;
  close_call_window_after_delay(programma.finestre, etichetta, chiamate::sleep_of_the_calls(clock_of_the_calls(programma)));
  return true;
}

void start_window_thread(Programma& programma, std::shared_ptr<chiamate::FinestraCorrente> finestra,
                         std::shared_ptr<chiamate::CanaleDellaFinestra> canale, std::function<void(std::string)> fallita) {
  try {
    // Everything the thread takes from the program is read here, while the program is sure to
    // stand: the thread may start after a short-lived one has gone. Past this point the program
    // is reached only on a message, and messages come only from its calls, which end with it.
    std::thread([&programma, &finestre = programma.finestre, indirizzi = programma.indirizzi_delle_chiamate,
                 rapporti = media_reports(programma), finestra = std::move(finestra), canale = std::move(canale),
                 maschera = programma.maschera_della_cattura, fallita = std::move(fallita),
                 dormi = chiamate::sleep_of_the_calls(clock_of_the_calls(programma))]() mutable {
      pthread_setname_np(pthread_self(), "morvane-finestra-chiamata");
      Schermatura schermatura(finestre, *maschera);
      chiamate::StatoDelloSchermo stato;
      chiamate::Schermo schermo{finestre, schermatura, stato, *finestra,
                                [&programma] { return programma.stati.trova<Protezione>(); },
                                [&programma](std::string_view riga) { registro_log_if_ready(programma, riga); }};
      const auto corrente = [finestra] {
        std::lock_guard guardia(finestra->lock);
        return finestra->etichetta;
      };
      // The media play only for the current call window: its guard decides its captures.
      chiamate::OpzioniDeiMedia opzioni{webrtc::apri_connessione_gst, sound_of_the_calls(), std::move(indirizzi),
                                        [&schermo, corrente] {
                                          const auto etichetta = corrente();
                                          return etichetta && chiamate::guardia_della_cattura(schermo, *etichetta);
                                        },
                                        [maschera](std::function<void()> finita) {
                                          return avvia_cattura_x11(maschera, std::move(finita));
                                        },
                                        [origine = camera_of_the_calls()](std::function<void()> finita) {
                                          return avvia_telecamera(origine, std::move(finita));
                                        },
                                        [origine = camera_of_the_calls()] { return scegli_la_telecamera(origine).has_value(); },
                                        chiamate::domanda_del_suono(canale)};
      // The peer's screen goes in the current call window.
      rapporti.finestra = [&finestre, corrente]() -> ManigliaNativa {
        const auto etichetta = corrente();
        return etichetta ? finestre.maniglia(*etichetta).value_or(0) : 0;
      };
      chiamate::MediaDellaFinestra media(std::move(opzioni), std::move(rapporti));
      const chiamate::CompagniDellaFinestra compagni{
          fallita, &media, [&programma](const std::string& etichetta) { return on_call_window_close(programma, etichetta); },
          std::move(dormi)};
      chiamate::gestisci_finestre_della_chiamata(schermo, std::move(canale), compagni);
    }).detach();
  } catch (const std::system_error&) {
    // The calls go on without windows.
  }
}

chiamate::CollegamentiDelDesktop ties_of(Programma& programma, std::shared_ptr<CodaDeiSegnali> coda,
                                         std::shared_ptr<chiamate::FinestraCorrente> finestra,
                                         std::shared_ptr<chiamate::CanaleDellaFinestra> canale,
                                         std::shared_ptr<chiamate::DepositoServerIce> server_ice,
                                         std::shared_ptr<chiamate::FaseDellAvviso> fase,
                                         std::shared_ptr<chiamate::ChiaveDellaVista> chiave,
                                         std::shared_ptr<chiamate::NomeDellaChiamata> nomi) {
  chiamate::CollegamentiDelDesktop c;
  c.ora_unix_ms = chiamate::unix_ms_of_the_calls(clock_of_the_calls(programma));
  c.ora_di_parete_ms = [orologio = clock_of_the_calls(programma)] { return orologio->unix_ms(); };
  c.coda_dei_segnali = [&programma, coda](chiamate::SegnaleInUscita segnale) {
    auto* nucleo = programma.stati.trova<Nucleo>();
    const auto adesso = nucleo ? nucleo->piattaforma.orologio->adesso() : std::chrono::steady_clock::now();
    coda->metti(queued_item(std::move(segnale), adesso));
  };
  c.coda_del_gruppo = [&programma, coda](chiamate::SegnaleDelGruppoInUscita segnale) {
    auto* nucleo = programma.stati.trova<Nucleo>();
    const auto adesso = nucleo ? nucleo->piattaforma.orologio->adesso() : std::chrono::steady_clock::now();
    coda->metti(queued_group_item(std::move(segnale), adesso));
  };
  c.autorizzazione = [&programma](const std::string& group_id) -> std::optional<chiamata::RispostaDiAutorizzazione> {
    auto* nucleo = programma.stati.trova<Nucleo>();
    if (!nucleo) return std::nullopt;
    auto aperto = open_facade_client(*nucleo);
    if (!aperto) return std::nullopt;
    auto rosa = qv::client::group_call_roster(aperto->client, group_id);
    if (!rosa) return std::nullopt;
    return chiamata::RispostaDiAutorizzazione{std::move(rosa->group_id), std::move(rosa->labels_by_account),
                                              std::move(rosa->devices_by_account), rosa->active};
  };
  c.canale_della_finestra = [canale](std::vector<chiamata::AzioneMedia> azioni) { canale->manda(std::move(azioni)); };
  c.tieni_sveglio = [](bool sveglio) { keep_system_awake(sveglio); };
  c.emetti_vista = [&programma, finestra, canale, fase, chiave, nomi](const chiamata::CallView& vista) {
    emetti_chiamata_vista(programma, *canale, *finestra, *fase, *chiave, *nomi, vista);
  };
  c.log_line = [&programma](std::string riga) { registro_log_if_ready(programma, riga); };
  c.dispositivi = [&programma]() -> std::optional<DispositiviAttivi> {
    auto* nucleo = programma.stati.trova<Nucleo>();
    if (!nucleo) return std::nullopt;
    return other_active_devices(*nucleo);
  };
  c.archivia_chiamata = [&programma](std::string chiave_invio, protocol::FineChiamata fine) {
    auto* nucleo = programma.stati.trova<Nucleo>();
    if (!nucleo) return;
    auto aperto = open_facade_client(*nucleo);
    if (!aperto || !qv::client::send_call_end(aperto->client, chiave_invio, std::move(fine))) {
      registro_log_if_ready(programma, "chiamata registro=non-inviato");
    }
  };
  c.dimentica_proposta = [&programma] {
    if (auto* nucleo = programma.stati.trova<Nucleo>()) {
      // A managed state lives as long as the program: the handle owns nothing.
      forget_call_proposal(std::shared_ptr<Nucleo>(std::shared_ptr<Nucleo>{}, nucleo));
    }
  };
  c.rinfresca_server_ice = [server_ice] { chiamate::rinfresca_server_ice(server_ice); };
  c.server_ice_per_chiamata = [server_ice](std::uint64_t tetto_ms,
                                           std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta) {
    chiamate::server_ice_per_chiamata(server_ice, tetto_ms, std::move(risposta));
  };
  return c;
}

std::optional<protocol::ConfigurazioneIce> fetch_servers(Programma& programma) {
  auto* nucleo = programma.stati.trova<Nucleo>();
  if (!nucleo) return std::nullopt;
  auto aperto = open_facade_client(*nucleo);
  if (!aperto) return std::nullopt;
  auto arrivati = qv::client::fetch_ice_servers(aperto->client);
  if (!arrivati) return std::nullopt;
  return std::move(*arrivati);
}

chiamate::LegamiDelDeposito ties_of_the_ice_cache(Programma& programma) {
  chiamate::LegamiDelDeposito l;
  l.prendi = [&programma] { return fetch_servers(programma); };
  l.ora_s = [&programma]() -> std::uint64_t {
    if (auto* nucleo = programma.stati.trova<Nucleo>()) return nucleo->piattaforma.orologio->unix_ms() / 1000;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
  };
  l.dormi = chiamate::sleep_of_the_calls(clock_of_the_calls(programma));
  l.log_line = [&programma](std::string riga) { registro_log_if_ready(programma, riga); };
  l.annuncia = [&programma](chiamata::ServerIceNoti noti) {
    auto* chiamate = programma.stati.trova<Chiamate>();
    if (!chiamate) return;
    chiamate::step_one_to_one_call(*chiamate->chiamata, chiamata::evento::ServerIceNuovi{noti});
    chiamate::step_group_mesh(*chiamate->maglia, chiamata::evento_maglia::ServerIceArrivati{noti});
  };
  l.chiamata_in_corso = [&programma] {
    auto* chiamate = programma.stati.trova<Chiamate>();
    return chiamate && (chiamate::call_in_progress(*chiamate->chiamata) || chiamate->maglia->attiva());
  };
  return l;
}

}  // namespace

VoceDellaCoda queued_group_item(chiamate::SegnaleDelGruppoInUscita segnale, esecuzione::Istante adesso) {
  namespace em = chiamata::effetto_maglia;
  if (auto* s = std::get_if<em::SegnaleAlMembro>(&segnale)) {
    return VoceDellaCoda{std::nullopt, adesso, s->tipo,
                         SegnaleDiGruppo{std::move(s->group_id), std::move(s->membro), std::move(s->dispositivo),
                                         std::move(s->call_id), std::move(s->payload)}};
  }
  auto& a = std::get<em::AvvisoAlGruppo>(segnale);
  return VoceDellaCoda{std::nullopt, adesso, protocol::SegnaleChiamata::Accettata,
                       AnnuncioDiGruppo{std::move(a.group_id), std::move(a.call_id), static_cast<std::uint8_t>(a.tipo),
                                        a.video, a.vede_schermi}};
}

VoceDellaCoda queued_item(chiamate::SegnaleInUscita segnale, esecuzione::Istante adesso) {
  auto& s = segnale.segnale;
  const bool uno = s.destinatario != chiamata::Destinatario::Tutti;
  return VoceDellaCoda{
      segnale.ricevuta, adesso, s.tipo,
      SegnaleUnoAUno{.peer = std::move(s.chiave_invio),
                     .dispositivo = uno ? std::move(s.dispositivo) : std::string(),
                     .call_id = std::move(s.call_id),
                     .dati = std::move(s.payload),
                     .tranne = s.destinatario == chiamata::Destinatario::TranneUno}};
}

void start_calls(Programma& programma) {
  auto riferimento = std::make_shared<chiamate::RiferimentoChiamata>();
  auto coda = std::make_shared<CodaDeiSegnali>();
  start_signal_thread(programma, coda, std::make_shared<RicevuteAllaChiamata>(riferimento));
  auto finestra = std::make_shared<chiamate::FinestraCorrente>();
  auto canale = std::make_shared<chiamate::CanaleDellaFinestra>();
  start_window_thread(programma, finestra, canale,
                      chiamate::hang_up_on_window_failure(riferimento, [&programma](std::string riga) { registro_log_if_ready(programma, riga); }));
  auto server_ice = std::make_shared<chiamate::DepositoServerIce>();
  server_ice->legami = ties_of_the_ice_cache(programma);
  auto desktop = std::make_shared<chiamate::AmbienteDesktop>();
  auto fase = std::make_shared<chiamate::FaseDellAvviso>();
  auto chiave = std::make_shared<chiamate::ChiaveDellaVista>();
  auto nomi = std::make_shared<chiamate::NomeDellaChiamata>();
  desktop->collegamenti = ties_of(programma, coda, finestra, canale, server_ice, fase, chiave, nomi);
  desktop->riferimento = riferimento;
  const auto dormi = chiamate::sleep_of_the_calls(clock_of_the_calls(programma));
  auto cella = chiamate::CellaDellaChiamata::create(chiamate::host_of_the_call(desktop), dormi);
  auto maglia = chiamate::CellaDellaMaglia::create(chiamate::host_of_the_mesh(desktop), dormi);
  {
    std::lock_guard guardia(riferimento->lock);
    riferimento->cella = cella;
    riferimento->maglia = maglia;
  }
  auto chiamate = std::make_shared<Chiamate>(build_chiamate(std::move(cella), std::move(maglia), std::move(server_ice), std::move(finestra)));
  chiamate->nome_del_pari = nomi;
  chiamate->rinfresco_della_vista = [&programma, canale, fase, chiave, weak = std::weak_ptr<Chiamate>(chiamate)] {
    if (auto vive = weak.lock()) rinfresca_vista(programma, *canale, *fase, *chiave, *vive);
  };
  programma.stati.gestisci(std::move(chiamate));
}

void route_call_events(Programma& programma, std::span<const client::ClientEvent> eventi) {
  auto* chiamate = programma.stati.trova<Chiamate>();
  if (!chiamate) return;
  auto* nucleo = programma.stati.trova<Nucleo>();
  chiamate::NucleoDelleChiamate accesso;
  accesso.conversazione = [nucleo](std::string_view peer) -> std::optional<chiamate::NucleoDelleChiamate::Conversazione> {
    if (!nucleo) return std::nullopt;
    auto fatti = call_peer_facts(*nucleo, peer);
    if (!fatti) return std::nullopt;
    return chiamate::NucleoDelleChiamate::Conversazione{fatti->chiave_invio, fatti->gli_ho_scritto, fatti->richiesta_aperta};
  };
  accesso.log_line = [&programma](std::string riga) { registro_log_if_ready(programma, riga); };
  accesso.contesto_del_gruppo = [nucleo](std::string_view group_id, const chiamate::EtichetteDelGruppo& etichette) {
    return chiamate::group_context_of(group_id, nucleo ? group_call_roster(*nucleo, group_id) : GroupCallRoster{},
                                      etichette);
  };
  accesso.etichette_del_gruppo = [nucleo](std::string_view group_id) -> chiamate::EtichetteDelGruppo {
    if (!nucleo) return {};
    auto aperto = open_facade_client(*nucleo);
    return aperto ? chiamate::labels_in_group(aperto->client, group_id) : chiamate::EtichetteDelGruppo{};
  };
  accesso.mio_indirizzo = [nucleo]() -> std::optional<std::string> {
    if (!nucleo) return std::nullopt;
    auto client = nucleo->nucleo_client();
    if (!client) return std::nullopt;
    auto indirizzo = (*client)->own_address();
    if (!indirizzo) return std::nullopt;
    return std::move(*indirizzo);
  };
  accesso.squilla_per = [nucleo](std::string_view group_id, std::string_view account) {
    return nucleo && group_call_peer_allowed(*nucleo, group_id, account);
  };
  chiamate::handle_incoming_call_events(*chiamate, accesso, eventi);
}

}  // namespace qv::desktop
