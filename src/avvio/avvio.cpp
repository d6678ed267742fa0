#include "avvio/avvio.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/post.hpp>

#include "aggiornamento/impostazioni.hpp"
#include "avvio/aperti_all_avvio.hpp"
#include "avvio/vicini_all_avvio.hpp"
#include "avvio/chiamate_all_avvio.hpp"
#include "avvio/finestra_principale.hpp"
#include "avvio/ganci.hpp"
#include "avvio/media_protetti.hpp"
#include "avvio/prove_dei_guasti.hpp"
#include "comandi/invito_messo_da_parte.hpp"
#include "comandi/invocazione.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "custodia/apertura.hpp"
#include "lib/guasti.hpp"
#include "lib/orologio_spostabile.hpp"
#include "nucleo/accumulo.hpp"
#include "nucleo/cartella.hpp"
#include "nucleo/impostazioni_pc.hpp"
#include "qv/protocol/json.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/varco/oggetto.hpp"
#include "sistema/avvio_automatico.hpp"
#include "sistema/custodia_del_pc.hpp"
#include "sistema/vocali_gst.hpp"
#include "sistema/installatore.hpp"
#include "sistema/guscio/indirizzi.hpp"
#include "sistema/link_esterni.hpp"
#include "sistema/portachiavi.hpp"
#include "media/registratore.hpp"
#include "media/registro_media.hpp"
#include "media/scelte.hpp"
#include "media/scomparsa.hpp"
#include "viste/aperti.hpp"
#include "viste/protezione.hpp"

namespace qv::desktop {
namespace {

// Far more than an authority's PEM, a bundle of every root a system keeps included: a longer file
// is none, and is not read on to its end, a device's endless stream included.
constexpr std::size_t kAutoritaMassima = 1024 * 1024;

// The DER certificates of a PEM file.
std::expected<Bytes, std::string> read_authority(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string pem(kAutoritaMassima + 1, '\0');
  in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
  if (in.bad()) return std::unexpected("l'autorita' " + file.string() + " non si legge");
  pem.resize(static_cast<std::size_t>(in.gcount()));
  if (pem.size() > kAutoritaMassima) {
    return std::unexpected("l'autorita' " + file.string() + " e' piu' lunga di " + std::to_string(kAutoritaMassima) +
                           " byte: non e' un'autorita'");
  }
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificato = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificato == nullptr) return std::unexpected("l'autorita' " + file.string() + " non si legge");
  unsigned char* der = nullptr;
  const int lunghezza = i2d_X509(certificato, &der);
  X509_free(certificato);
  if (lunghezza <= 0) return std::unexpected("l'autorita' " + file.string() + " non si legge");
  Bytes fuori(der, der + lunghezza);
  OPENSSL_free(der);
  return fuori;
}

// The shell's reply carries the dispatcher's: a value to the callback, a refusal to the error id.
class RispostaDelGuscio final : public CanaleDiRisposta {
 public:
  explicit RispostaDelGuscio(guscio::Risposta risposta) : risposta_(std::move(risposta)) {}
  void rispondi(std::uint32_t, std::uint32_t, Risposta risposta) override {
    if (risposta) {
      risposta_.ok(std::move(*risposta));
    } else {
      risposta_.rifiuta(risposta.error());
    }
  }

 private:
  guscio::Risposta risposta_;
};

}  // namespace

Programma::~Programma() {
  // Its hooks reach these states.
  if (auto* nucleo = stati.trova<Nucleo>()) {
    std::lock_guard lock(nucleo->pompa_mutex);
    stop_pompa(nucleo->pompa);
  }
  pool_.join();
}

void Programma::avvia(std::move_only_function<void()> compito) {
  boost::asio::post(pool_, [c = std::make_shared<std::move_only_function<void()>>(std::move(compito))] { (*c)(); });
}

void Programma::avvia_a_parte(std::move_only_function<void()> compito) {
  std::thread([c = std::move(compito)]() mutable {
    pthread_setname_np(pthread_self(), "morvane-a-parte");
    c();
  }).detach();
}

namespace {

// The maker's update key (base64 of its minisign key file) and web host, fixed when the program
// is built; without a key the updater stays off.
constexpr std::string_view kChiaveAggiornamenti = QV_CHIAVE_AGGIORNAMENTI;
constexpr std::string_view kSitoAggiornamenti = QV_SITO_AGGIORNAMENTI;

// What accepts an update is the program's own: the maker's key and site are built in, and the
// site is trusted as the system trusts the web. Nothing in the data folder or on the command line
// can change them.
ServiziAggiornamenti updater_services(Programma& programma, Nucleo& nucleo) {
  auto http = trasporto::new_https_client(trasporto::Fiducia{}, nucleo.piattaforma.orologio);
  return ServiziAggiornamenti{
      .impostazioni = updater_settings(kChiaveAggiornamenti, kSitoAggiornamenti),
      .host = std::string(kSitoAggiornamenti),
      .executor = programma.executor(),
      .orologio = nucleo.piattaforma.orologio,
      .http = http ? *http : nullptr,
      .installatore = std::make_shared<InstallatoreSostituto>(),
      .registra = [&nucleo](std::string_view riga) { nucleo.log(riga); },
  };
}

}  // namespace

std::atomic<bool> vassoio_attivo{false};

namespace {

// On the UI thread, whatever thread asks; the tray flag says whether the icon is in use. The
// start asks from the UI thread before its loop runs: the tray is made at once then.
std::expected<void, std::string> create_tray(guscio::Guscio& finestre) {
  return guscio::on_window_thread(finestre, [&finestre]() -> std::expected<void, std::string> {
    if (vassoio_attivo.load()) return {};
    guscio::Vassoio vassoio;
    vassoio.su_apri = [&finestre] {
      if (finestre.mostra(guscio::kFinestraPrincipale)) finestre.porta_davanti(guscio::kFinestraPrincipale);
    };
    vassoio.su_esci = [&finestre] { finestre.esci(0); };
    auto creato = finestre.crea_vassoio(std::move(vassoio));
    if (creato) vassoio_attivo.store(true);
    return creato;
  });
}

bool remove_tray(guscio::Guscio& finestre) {
  if (!vassoio_attivo.exchange(false)) return false;
  finestre.togli_vassoio();
  return true;
}

}  // namespace

guscio::DichiarazioneFinestra main_window() {
  return guscio::DichiarazioneFinestra{
      .etichetta = std::string(guscio::kFinestraPrincipale),
      .pagina = "/index.html",
      .titolo = std::string(kNomeProdotto),
  };
}

namespace {

// The maker's recipient, or the placeholder that sends nothing; each upload on a client of its
// own that trusts what the engine trusts. The connections read `orologio`, the passes
// `orologio_dei_guasti`, which a test may move.
client::guasti::ImpiantoDeiGuasti fault_report_plant(const Opzioni& opzioni, std::shared_ptr<esecuzione::Orologio> orologio,
                                                     std::shared_ptr<esecuzione::Orologio> orologio_dei_guasti) {
  trasporto::Fiducia fiducia;
  if (opzioni.ca) {
    if (auto autorita = read_authority(*opzioni.ca); autorita) fiducia.radici_di_prova.push_back(std::move(*autorita));
  }
  client::guasti::ImpiantoDeiGuasti impianto;
  if (!opzioni.destinatario_guasti.empty()) impianto.destinatario = opzioni.destinatario_guasti;
  impianto.spedizione.nuovo_client = [fiducia, orologio] { return trasporto::new_https_client(fiducia, orologio); };
  impianto.spedizione.orologio = std::move(orologio_dei_guasti);
  return impianto;
}

// Test runs only: a stage that saves one contact's files again within seconds sets the interval
// between the offers its holder takes, in milliseconds.
std::optional<std::chrono::milliseconds> offer_interval_for_tests() {
  const char* testo = std::getenv("MORVANE_PROVA_INTERVALLO_OFFERTE");
  if (testo == nullptr) return std::nullopt;
  const std::string_view valore(testo);
  std::uint32_t ms = 0;
  const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), ms);
  if (errore != std::errc{} || fine != valore.data() + valore.size()) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::expected<Piattaforma, std::string> platform_for(const Opzioni& opzioni,
                                                     std::shared_ptr<ViciniDelProgramma> vicini) {
  Piattaforma p;
  auto custodia = custody_of_this_pc(opzioni.cartella, tcti_of_this_pc(), Portachiavi::bus_di_sessione());
  p.tpm = std::move(custodia.tpm);
  p.dpapi = std::move(custodia.dpapi);
  p.orologio = esecuzione::orologio_di_sistema();
  if (opzioni.ca) {
    auto autorita = read_authority(*opzioni.ca);
    if (!autorita) return std::unexpected(autorita.error());
    p.apri_client = client_opener_trusting(std::move(*autorita));
  }
  if (opzioni.vicini) p.apri_client = with_neighbours(std::move(p.apri_client), std::move(vicini));
  if (opzioni.file_diretti) {
    const auto intervallo = opzioni.automazione ? offer_interval_for_tests() : std::nullopt;
    p.apri_client = [apri = std::move(p.apri_client), intervallo](ConfigurazioneClient c) {
      c.file_diretti = true;
      c.intervallo_offerte = intervallo;
      return apri(std::move(c));
    };
  }
  return p;
}

void core_start(Programma& programma, const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                Piattaforma piattaforma) {
  Ganci ganci;
  auto registro = std::make_shared<Registro>(percorsi.registro, percorsi.registro_vecchio, *piattaforma.orologio);
  ganci.forget_invito_messo_da_parte = [] { forget_invito_messo_da_parte(); };
  ganci.webview_housekeeping = [percorsi, registro] {
    return webview_folder_housekeeping(percorsi, [&](std::string_view m) { registro->scrivi(m); });
  };
  auto aperti = RegistroAperti::create(percorsi.aperti, percorsi.aperti_json);
  piattaforma.apri_client = keying_aperti(std::move(piattaforma.apri_client), aperti);
  auto nucleo = open_archive_at_start(percorsi, std::move(configurazione), std::move(piattaforma), std::move(ganci));
  // Saving and opening attachments both go through this folder: without it neither works.
  if (auto pronta = aperti->prepare_aperti_folder(); !pronta) registro->scrivi("file aperti: " + pronta.error());
  if (const auto rifiutate = aperti->restore_aperti(static_cast<std::int64_t>(nucleo->piattaforma.orologio->unix_ms()),
                                                   [&](std::string_view riga) { registro->scrivi(riga); }))
    registro->scrivi("file aperti voci-fuori-dalla-cartella=" + std::to_string(rifiutate) + " tolte=si");
  if (auto client = nucleo->nucleo_client(); !client) {
    std::fprintf(stderr, "morvane: il magazzino non si e' aperto: %s\n", client.error().error.c_str());
  }
  manage_message_states(programma.stati, nucleo, aperti);
  auto* media = programma.stati.trova<RegistroMedia>();
  nucleo->ganci.clear_media_registro = [media] { clear_media_registro(*media); };
  auto accumulo = std::make_shared<Accumulo>();
  auto* memoria = programma.stati.trova<Memoria>();
  {
    std::lock_guard lock(nucleo->sweep_hook_mutex);
    nucleo->sweep_hook = std::make_shared<const GancioScaduti>(
        [&programma, accumulo, media, memoria, orologio = nucleo->piattaforma.orologio](const Scaduti& scaduti) {
          FinestreDelGuscio finestre(programma.finestre);
          GanciScaduti scaduti_ai_media;
          scaduti_ai_media.memoria_keep_chats = [memoria](const std::vector<std::string>& digests) {
            prune_timer_choices(*memoria, digests);
          };
          scaduti_ai_media.forget_media_of_messages = [media](const auto& uno_a_uno, const auto& di_gruppo) {
            forget_media_of_messages(*media, uno_a_uno, di_gruppo);
          };
          scaduti_ai_media.aperti_mark_expired = [media](std::uint64_t adesso_ms) {
            registro_mark_expired_aperti(*media, adesso_ms);
          };
          forward_nucleo_scaduti(scaduti, *accumulo, finestre, scaduti_ai_media, orologio->unix_ms());
        });
  }
  programma.stati.gestisci(std::move(nucleo));
  programma.stati.gestisci(load_impostazioni_pc(percorsi.cartella, [&programma](std::string_view riga) {
    programma.stati.trova<Nucleo>()->log(riga);
  }));
  programma.stati.gestisci(std::make_shared<Notifiche>());
  auto protezione = std::make_shared<Protezione>();
  join_protection_to_registry(*protezione, *media);
  programma.stati.gestisci(std::move(protezione));
  programma.stati.gestisci(std::make_shared<Registratore>([](const Formato& f) { return open_gst_session(f); },
                                                          programma.stati.trova<Nucleo>()->piattaforma.orologio));
  programma.stati.gestisci(std::move(accumulo));
  start_calls(programma);
}

Fatto setup_app(Programma& programma, const Opzioni& opzioni) {
  auto& guscio = programma.finestre;
  const auto percorsi = Percorsi::data_folder_layout(opzioni.cartella);
  ConfigurazioneNucleo configurazione{opzioni.servizio, opzioni.custodi, opzioni.auditor, opzioni.elenco, 0};
  auto vicini = std::make_shared<ViciniDelProgramma>();
  auto piattaforma = platform_for(opzioni, vicini);
  if (!piattaforma) return std::unexpected(piattaforma.error());
  // Under automation the tests may move the fault reports' clock through their pipe.
  std::shared_ptr<OrologioSpostabile> orologio_spostabile;
  if (opzioni.prove_guasti) orologio_spostabile = std::make_shared<OrologioSpostabile>(piattaforma->orologio);
  fault_reports_setup(opzioni.cartella, opzioni.servizio,
                      fault_report_plant(opzioni, piattaforma->orologio,
                                         orologio_spostabile ? orologio_spostabile : piattaforma->orologio));
  spawn_report_cycle_thread();
  // Under automation the peers and the TURN server of a call are the tests' own, on loopback.
  if (opzioni.automazione) programma.indirizzi_delle_chiamate = {"127.0.0.1"};
  // The window before the core, still hidden: its web process starts and asks for the page while
  // the core opens. The page reaches no command and no media before the UI loop turns, which is
  // after this start has made everything they need.
  guscio::GestoriFinestra gestori{
      .link_esterno =
          [&programma](std::string_view indirizzo) {
            const auto chiesto = open_external_link(indirizzo);
            if (auto* nucleo = programma.stati.trova<Nucleo>()) {
              nucleo->log(chiesto ? std::string("link esterno: si chiede se aprirlo nel browser")
                                  : "link esterno: rifiutato senza domanda motivo=" + std::string(chiesto.error()));
            }
            // The window says why nothing opens.
            if (!chiesto) {
              protocol::json::Value motivo;
              motivo.data.emplace<protocol::json::Value::Object>().push_back(
                  protocol::json::Member{"motivo", varco::text_value(std::string(chiesto.error()))});
              programma.finestre.emetti(guscio::kFinestraPrincipale, kLinkRifiutato, protocol::json::to_json(motivo));
            }
          },
      .chiusura =
          [&guscio] {
            if (!vassoio_attivo.load()) return false;
            guscio.nascondi(guscio::kFinestraPrincipale);
            return true;
          },
      .fuoco =
          [&programma](bool a_fuoco) {
            if (a_fuoco) {
              refresh_window_appearance(programma);
            } else {
              main_window_focus_lost(programma.stati);
            }
          },
      .vista = [vicini](bool in_vista) { vicini->finestra_in_vista(in_vista); },
      .caricata = [&programma] { send_appearance(programma); },
      .trascinamento =
          [&programma](bool sopra, std::vector<std::string> lasciati) {
            auto* scelte = programma.stati.trova<Scelte>();
            if (scelte == nullptr) return;
            if (lasciati.empty()) return on_drag_drop(*scelte, sopra ? Trascinamento::Sopra : Trascinamento::Esce);
            on_drag_drop(*scelte, Trascinamento::Lascia, std::vector<std::filesystem::path>(lasciati.begin(), lasciati.end()));
          },
  };
  if (auto creata = guscio.crea_finestra(main_window(), std::move(gestori)); !creata) return creata;
  core_start(programma, percorsi, std::move(configurazione), std::move(*piattaforma));
  auto* nucleo = programma.stati.trova<Nucleo>();
  programma.stati.gestisci(std::make_shared<Aspetto>());
  auto pronto = AggiornamentoPronto::for_data_folder(opzioni.cartella);
  programma.stati.gestisci(pronto);
  programma.aggiornamenti = updater_services(programma, *nucleo);
  start_updater(*programma.aggiornamenti, pronto);
  if (auto vestita = dress_main_window(programma); !vestita) return vestita;
  bool nel_vassoio = false;
  vassoio_attivo.store(false);
  if (auto* impostazioni = programma.stati.trova<ImpostazioniPc>(); impostazioni && impostazioni->valori().vassoio) {
    if (auto creato = create_tray(guscio); creato) {
      nel_vassoio = true;
    } else {
      std::fprintf(stderr, "morvane: il vassoio non si accende: %s\n", creato.error().c_str());
    }
  }
  programma.pc.finestre = &guscio;
  programma.pc.orologio = nucleo->piattaforma.orologio;
  if (auto avvio = AvvioXdg::of_this_user(); avvio) {
    programma.pc.avvio = std::make_shared<AvvioXdg>(std::move(*avvio));
  } else {
    nucleo->log(avvio.error());
  }
  programma.pc.crea_vassoio = [&guscio] { return create_tray(guscio); };
  programma.pc.togli_vassoio = [&guscio] { return remove_tray(guscio); };
  programma.pc.aggiornamenti_disponibili = [&programma, pronto] {
    return programma.aggiornamenti && updates_status(*programma.aggiornamenti, *pronto).disponibili;
  };
  // Started by the autostart entry with a working tray: only the icon shows.
  if (!(nel_vassoio && opzioni.avvio)) {
    if (auto mostrata = guscio.mostra(guscio::kFinestraPrincipale); !mostrata) return mostrata;
  }
  if (opzioni.prove_guasti) start_fault_triggers(*opzioni.prove_guasti, guscio, std::move(orologio_spostabile));
  return install_nucleo_hooks(programma);
}

void handle_command(Programma& programma, guscio::RichiestaDellaPagina invocazione) {
  Invocazione perche;
  perche.comando = std::move(invocazione.nome);
  if (auto* testo = std::get_if<std::string>(&invocazione.carico)) {
    perche.argomenti = corpo_from_json_text(std::move(*testo));
  } else {
    perche.argomenti = std::move(std::get<Bytes>(invocazione.carico));
  }
  perche.finestra = std::move(invocazione.finestra);
  perche.canale = std::make_unique<RispostaDelGuscio>(invocazione.risposta);
  perche.permesso.finestra = perche.finestra.starts_with("chiamata-") ? "chiamata-*" : "principale";
  perche.applicazione = &programma;
  const auto nome = perche.comando;
  if (!dispatch_command(std::move(perche))) invocazione.risposta.rifiuta(command_not_found_text(nome));
}

void handle_run_event(Programma& programma) {
  if (auto* nucleo = programma.stati.trova<Nucleo>()) {
    // Waited for, unlike a process that simply ends: its hooks reach the program's states,
    // which go when the program returns.
    std::lock_guard lock(nucleo->pompa_mutex);
    stop_pompa(nucleo->pompa);
  }
  // Plain copies of locked or hidden chats do not outlive the run.
  if (auto* media = programma.stati.trova<RegistroMedia>(); media && media->aperti) media->aperti->forget_protected_aperti();
  if (programma.aggiornamenti) install_pending_update(*programma.aggiornamenti, programma.stati.trova<AggiornamentoPronto>());
}

}  // namespace qv::desktop
