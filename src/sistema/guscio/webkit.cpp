#include "sistema/guscio/webkit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <type_traits>

#include <dlfcn.h>
#include <link.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>

#include <fmt/format.h>

#include "sistema/applicazione.hpp"
#include "sistema/appunti_gtk.hpp"
#include "sistema/guscio/canale.hpp"
#include "sistema/guscio/indirizzi.hpp"
#include "qv/crypto/secret.hpp"
#include "sistema/guscio/servitore.hpp"
#include "sistema/resa.hpp"

namespace qv::desktop::guscio {
namespace {

constexpr std::string_view kSenzaRisposta = "la finestra non ha risposto";

// Runs before any script of a page: the base prototype cannot be changed by the page.
constexpr const char* kCongela = "Object.freeze(Object.prototype);";

// The script world that alone holds the command channel. A world's scripts are its own: no
// script of a page, of any frame, runs in it, and the shell injects its relay in the top frame
// only. So a frame the page embeds, of whatever origin, has no channel to post on, and every
// message the shell gets comes from the top frame, whose origin is the view's address.
constexpr const char* kMondoDelPonte = "morvane-ponte";

// A window that closes first lets its page hand over what it still holds (the last second of a
// draft): the page's listeners of this event run, and the window waits for all of them to have
// answered, never longer than the bound, a hung page included.
constexpr std::string_view kEventoCongedo = "congedo";
constexpr guint kAttesaDelCongedoMs = 2000;

// In that world: each request the top frame's page dispatches on its document is posted to the
// shell, and its answer dispatched back as "callback or error id, a new line, the JSON value".
// A frame of another origin cannot reach the top frame's document to dispatch one.
constexpr const char* kRelay = R"JS((() => {
  const canale = window.webkit.messageHandlers.morvane;
  const rispondi = (testo) => document.dispatchEvent(new CustomEvent("morvane-risposta", {detail: testo}));
  document.addEventListener("morvane-invoca", (evento) => {
    const {nome, callback, errore, carico} = evento.detail ?? {};
    canale.postMessage({nome, callback, errore, carico})
        .then(rispondi, (motivo) => rispondi(errore + "\n" + JSON.stringify(String(motivo))));
  });
})();)JS";

// The page's one way to the shell: window.morvane.invoca(name, arguments) gives a promise of
// the command's value; window.morvane.ascolta(event, callback) subscribes to an event. The
// shell delivers events through a property the page cannot replace. An answer whose id no call
// of this bridge waits for is someone else's.
constexpr const char* kPonte = R"JS((() => {
  let prossimo = 1;
  const attese = new Map(), ascolti = new Map();
  document.addEventListener("morvane-risposta", (evento) => {
    const testo = String(evento.detail), a_capo = testo.indexOf("\n"), id = Number(testo.slice(0, a_capo));
    const attesa = attese.get(id);
    if (attesa === undefined) return;
    attese.delete(attesa.callback);
    attese.delete(attesa.errore);
    try {
      const valore = JSON.parse(testo.slice(a_capo + 1));
      if (id === attesa.callback) attesa.ok(valore); else attesa.no(new Error(String(valore)));
    } catch (guasto) {
      attesa.no(guasto);
    }
  });
  const invoca = (nome, argomenti) => new Promise((ok, no) => {
    const callback = prossimo++, errore = prossimo++;
    const carico = argomenti instanceof Uint8Array ? argomenti : JSON.stringify(argomenti ?? {});
    const attesa = {callback, errore, ok, no};
    attese.set(callback, attesa);
    attese.set(errore, attesa);
    document.dispatchEvent(new CustomEvent("morvane-invoca", {detail: {nome, callback, errore, carico}}));
  });
  const ascolta = (evento, richiamo) => {
    if (!ascolti.has(evento)) ascolti.set(evento, []);
    ascolti.get(evento).push(richiamo);
    return invoca("plugin:event|listen", {event: evento});
  };
  Object.defineProperty(window, "__morvaneEvento", {
    value: (evento, valore) => Promise.allSettled((ascolti.get(evento) ?? []).map(async (r) => r(valore))),
    writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, "morvane", {
    value: Object.freeze({invoca, ascolta}), writable: false, configurable: false,
  });
})();)JS";

std::string json_string_literal(std::string_view testo) {
  std::string fuori = "\"";
  for (const char c : testo) {
    if (c == '"' || c == '\\') fuori += '\\';
    fuori += c;
  }
  return fuori + "\"";
}

// GTK knows the source widget only of a drag that started in this process.
bool drag_from_inside(GdkDragContext* contesto) { return gtk_drag_get_source_widget(contesto) != nullptr; }

void run_on_ui(std::function<void()> lavoro) {
  auto* scatola = new std::function<void()>(std::move(lavoro));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer dati) -> gboolean {
        (*static_cast<std::function<void()>*>(dati))();
        return G_SOURCE_REMOVE;
      },
      scatola, [](gpointer dati) { delete static_cast<std::function<void()>*>(dati); });
}

// `lavoro` run with the variable set to `valore`: the library it starts reads it once, there. The
// processes the program starts later get the variable as it was.
template <class F>
auto with_variable(const char* nome, const char* valore, F&& lavoro) {
  const gchar* prima = g_getenv(nome);
  const std::optional<std::string> di_prima = prima != nullptr ? std::optional<std::string>(prima) : std::nullopt;
  g_setenv(nome, valore, TRUE);
  auto esito = lavoro();
  if (di_prima) {
    g_setenv(nome, di_prima->c_str(), TRUE);
  } else {
    g_unsetenv(nome);
  }
  return esito;
}

// What a web process may keep, in MB as WebKit counts it (its anonymous private pages, no library
// pages: some 30 MB idle): past the first share it drops its caches, past the second it also
// throws its compiled code away, asks for a collection and gives its free heap back, and it is
// never killed. A burst of messages left the page's process holding several times its idle
// memory for minutes.
constexpr guint kMemoriaDellaPagina = 120;
constexpr gdouble kSogliaPrudente = 0.5;
constexpr gdouble kSogliaStretta = 0.75;
constexpr gdouble kMaiUccisa = 0;
constexpr gdouble kControlloOgniSecondi = 5;

// A context that keeps nothing on disk.
WebKitWebContext* new_context() {
  auto* pressione = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressione, kMemoriaDellaPagina);
  // Each threshold must lie below the next: the strict one first, the conservative one under it.
  webkit_memory_pressure_settings_set_strict_threshold(pressione, kSogliaStretta);
  webkit_memory_pressure_settings_set_conservative_threshold(pressione, kSogliaPrudente);
  webkit_memory_pressure_settings_set_kill_threshold(pressione, kMaiUccisa);
  webkit_memory_pressure_settings_set_poll_interval(pressione, kControlloOgniSecondi);
  auto* dati = webkit_website_data_manager_new_ephemeral();
  auto* contesto = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dati, "memory-pressure-settings", pressione, nullptr));
  g_object_unref(dati);
  webkit_memory_pressure_settings_free(pressione);
  return contesto;
}

// Where GL is software no view composites, and the EGL display WebKit opens as its context is made
// would load Mesa's rasterizer and its compiler only to offer the pages GL buffers they never get:
// GL's dispatcher finds no EGL driver then, and the views take their pages' pictures through shared
// memory. The web processes, started later, open their own EGL as before.
WebKitWebContext* context_without_egl() {
  return with_variable("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", new_context);
}

// WebKit's processes bind their libraries' symbols as they load, and one of those libraries, a
// speech voice, binds some 31,000 of its own, each looked up through the hundred objects loaded
// before it: preloaded, it is searched first, and a web process starts some 12 ms sooner. It
// defines nothing that another of their libraries does, so every symbol binds as before. Taken
// from where this process has it loaded, after the user's own preloads; none where it is not.
constexpr const char* kVoceDiWebKit = "libflite_cmu_time_awb.so.1";

std::optional<std::string> preload_for_webkit_processes() {
  void* voce = dlopen(kVoceDiWebKit, RTLD_LAZY | RTLD_NOLOAD);
  if (voce == nullptr) return std::nullopt;
  link_map* caricata = nullptr;
  std::optional<std::string> percorso;
  if (dlinfo(voce, RTLD_DI_LINKMAP, &caricata) == 0 && caricata != nullptr && caricata->l_name[0] == '/') {
    percorso = caricata->l_name;
  }
  dlclose(voce);
  const gchar* prima = g_getenv("LD_PRELOAD");
  if (!percorso || prima == nullptr || *prima == '\0') return percorso;
  return std::string(prima) + ":" + *percorso;
}

// Every collection of a web process's JavaScript heap is a whole one. A burst of messages draws
// thousands of rows, each alive across a collection or two before it scrolls out of the history.
// Young collections moved them to the old generation, which only a whole collection empties;
// after about a quarter of the bursts none came once it was over, and the rows stayed held,
// 100-160 MB past idle, for minutes. What the page keeps alive is 4-7 MB, so a whole collection
// is short. The program took every such variable out of its environment as it started; this one
// is its own.
constexpr const char* kRaccoltaPerGenerazioni = "JSC_useGenerationalGC";

// What starts WebKit's processes (the shell its network process, a window its web process) runs
// with that preload and that collector, and the user's own values are back before anything else
// is started.
template <typename F>
auto starting_webkit_processes(F&& lavoro) {
  return with_variable(kRaccoltaPerGenerazioni, "false", [&] {
    const auto precarico = preload_for_webkit_processes();
    if (!precarico) return lavoro();
    return with_variable("LD_PRELOAD", precarico->c_str(), std::forward<F>(lavoro));
  });
}

// X11 and Wayland taskbars show no overlay image; docks and task managers read the count of
// the launcher entry signal instead. Without a session bus nobody listens (and GIO would start
// a bus of its own to say it).
void announce_launcher_count(std::uint32_t quanti) {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GVariantBuilder proprieta;
  g_variant_builder_init(&proprieta, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&proprieta, "{sv}", "count", g_variant_new_int64(quanti));
  g_variant_builder_add(&proprieta, "{sv}", "count-visible", g_variant_new_boolean(quanti > 0));
  const auto applicazione = fmt::format("application://{}.desktop", kIdApplicazione);
  g_dbus_connection_emit_signal(bus, nullptr, "/it/morvane/desktop/distintivo", "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", applicazione.c_str(), &proprieta), nullptr);
  g_object_unref(bus);
}

using PromessaDeiDati = std::promise<std::expected<void, std::string>>;

void on_browsing_data_cleared(GObject* sorgente, GAsyncResult* esito, gpointer dati) {
  std::unique_ptr<std::shared_ptr<PromessaDeiDati>> promessa(static_cast<std::shared_ptr<PromessaDeiDati>*>(dati));
  GError* errore = nullptr;
  if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(sorgente), esito, &errore)) {
    (*promessa)->set_value({});
    return;
  }
  std::string testo = errore != nullptr ? errore->message : "il webview non dice perche'";
  g_clear_error(&errore);
  (*promessa)->set_value(std::unexpected(std::move(testo)));
}

class GuscioWebKit final : public Guscio {
 public:
  GuscioWebKit(OpzioniWebKit opzioni, GestoreComandi gestore, PermessoDelComando permesso, bool senza_composizione)
      : opzioni_(std::move(opzioni)), canale_(std::move(gestore), std::move(permesso)),
        senza_composizione_(senza_composizione) {
    contesto_ = senza_composizione_ ? context_without_egl() : new_context();
    webkit_web_context_set_cache_model(contesto_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(contesto_, "morvane", &GuscioWebKit::on_scheme, this, nullptr);
    auto* sicurezza = webkit_web_context_get_security_manager(contesto_);
    webkit_security_manager_register_uri_scheme_as_secure(sicurezza, "morvane");
    if (opzioni_.media) {
      webkit_web_context_register_uri_scheme(contesto_, "morvane-media", &GuscioWebKit::on_media_scheme, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(sicurezza, "morvane-media");
    }
    g_signal_connect(contesto_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* scaricamento) {
                       webkit_download_cancel(scaricamento);
                     }),
                     nullptr);
    if (opzioni_.automazione) {
      webkit_web_context_set_automation_allowed(contesto_, TRUE);
      g_signal_connect(contesto_, "automation-started", G_CALLBACK(&GuscioWebKit::on_automation), this);
    }
  }

  ~GuscioWebKit() override {
    for (auto& [etichetta, finestra] : finestre_) {
      if (finestra.finestra != nullptr) gtk_widget_destroy(finestra.finestra);
    }
    if (vassoio_ != nullptr) g_object_unref(vassoio_);
    g_object_unref(contesto_);
  }

  std::expected<void, std::string> crea_finestra(const DichiarazioneFinestra& dichiarazione,
                                                 GestoriFinestra gestori) override {
    return ask([&] { return starting_webkit_processes([&] { return create_window_here(dichiarazione, std::move(gestori)); }); },
               std::unexpected(std::string(kSenzaRisposta)));
  }

  std::expected<void, std::string> create_window_here(const DichiarazioneFinestra& dichiarazione,
                                                      GestoriFinestra gestori) {
    // A destroyed window keeps its entry, whose address its late callbacks may still hold: a new
    // window of that name, such as a second share's indicator, takes the entry afresh.
    if (const auto trovata = finestre_.find(dichiarazione.etichetta);
        trovata != finestre_.end() && trovata->second.finestra != nullptr) {
      return std::unexpected("la finestra " + dichiarazione.etichetta + " esiste gia'");
    }
    auto* contenuti = webkit_user_content_manager_new();
    // The manager takes a reference of its own to each script.
    for (auto* script : {webkit_user_script_new(kCongela, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
                         webkit_user_script_new(kPonte, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
                         webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kMondoDelPonte,
                                                          nullptr, nullptr)}) {
      webkit_user_content_manager_add_script(contenuti, script);
      webkit_user_script_unref(script);
    }
    auto& finestra = finestre_[dichiarazione.etichetta];
    finestra = Finestra{};
    finestra.guscio = this;
    finestra.etichetta = dichiarazione.etichetta;
    finestra.pagina = dichiarazione.pagina;
    finestra.avviso = dichiarazione.avviso;
    finestra.gestori = std::move(gestori);
    g_signal_connect(contenuti, "script-message-with-reply-received::morvane", G_CALLBACK(&GuscioWebKit::on_message),
                     &finestra);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenuti, "morvane", kMondoDelPonte);

    auto* vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contesto_, "user-content-manager",
                                               contenuti, "is-controlled-by-automation",
                                               opzioni_.automazione ? TRUE : FALSE, nullptr));
    g_object_unref(contenuti);
    auto* impostazioni = webkit_web_view_get_settings(vista);
    g_object_set(impostazioni, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "javascript-can-access-clipboard", FALSE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "enable-html5-database", FALSE,
                 "enable-html5-local-storage", FALSE, "enable-page-cache", FALSE, "enable-webaudio", FALSE,
                 "enable-webgl", FALSE, "enable-media-stream", FALSE, "enable-webrtc", FALSE, nullptr);
    if (senza_composizione_) {
      webkit_settings_set_hardware_acceleration_policy(impostazioni, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(vista, "decide-policy", G_CALLBACK(&GuscioWebKit::on_policy), &finestra);
    g_signal_connect(vista, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent evento, Finestra* f) {
                       if (evento == WEBKIT_LOAD_FINISHED && f->gestori.caricata) f->gestori.caricata();
                     }),
                     &finestra);
    // Ahead of the view's own handling, which still runs: the program learns of files dragged in
    // from elsewhere. A drag that starts in one of our windows (a picture of the page) is no
    // choice of local files.
    g_signal_connect(vista, "drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gint, gint, guint, Finestra* f) -> gboolean {
                       if (f->gestori.trascinamento && !drag_from_inside(c)) f->gestori.trascinamento(true, {});
                       return FALSE;
                     }),
                     &finestra);
    g_signal_connect(vista, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, guint, Finestra* f) {
                       if (f->gestori.trascinamento && !drag_from_inside(c)) f->gestori.trascinamento(false, {});
                     }),
                     &finestra);
    g_signal_connect(vista, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* dati, guint, guint, Finestra* f) {
                       if (!f->gestori.trascinamento || drag_from_inside(c)) return;
                       std::vector<std::string> percorsi;
                       if (gchar** indirizzi = gtk_selection_data_get_uris(dati)) {
                         for (auto** i = indirizzi; *i != nullptr; ++i) {
                           if (gchar* percorso = g_filename_from_uri(*i, nullptr, nullptr)) {
                             percorsi.emplace_back(percorso);
                             g_free(percorso);
                           }
                         }
                         g_strfreev(indirizzi);
                       }
                       if (!percorsi.empty()) f->gestori.trascinamento(false, std::move(percorsi));
                     }),
                     &finestra);
    // A file input's chooser would run in this process, and its opens and closes of the files of
    // the folder it lists would drop SQLite's locks on the store: files reach the page only through
    // the program's own dialogs, each a process of its own.
    g_signal_connect(vista, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* richiesta) -> gboolean {
                       webkit_file_chooser_request_cancel(richiesta);
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(vista, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* richiesta) {
                       webkit_permission_request_deny(richiesta);
                       return TRUE;
                     }),
                     nullptr);
    // No default context menu: it would offer reloading, inspecting and saving the page.
    g_signal_connect(vista, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) -> gboolean {
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(vista, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*) -> GtkWidget* {
                       return nullptr;
                     }),
                     nullptr);
    finestra.vista = vista;
    // The WebDriver service closes its windows this way when its session ends.
    g_signal_connect(vista, "close", G_CALLBACK(+[](WebKitWebView*, Finestra* f) {
                       if (f->finestra != nullptr) gtk_widget_destroy(f->finestra);
                     }),
                     &finestra);

    finestra.finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gtk_finestra = GTK_WINDOW(finestra.finestra);
    gtk_window_set_title(gtk_finestra, dichiarazione.titolo.c_str());
    if (dichiarazione.avviso) {
      gtk_window_set_decorated(gtk_finestra, FALSE);
      gtk_window_set_keep_above(gtk_finestra, TRUE);
      gtk_window_set_skip_taskbar_hint(gtk_finestra, TRUE);
      gtk_window_set_skip_pager_hint(gtk_finestra, TRUE);
      gtk_window_set_accept_focus(gtk_finestra, FALSE);
      gtk_window_set_focus_on_map(gtk_finestra, FALSE);
      gtk_window_set_resizable(gtk_finestra, FALSE);
      gtk_window_set_default_size(gtk_finestra, dichiarazione.larghezza, dichiarazione.altezza);
      gtk_widget_set_can_focus(GTK_WIDGET(vista), FALSE);
      gtk_widget_set_size_request(GTK_WIDGET(vista), dichiarazione.larghezza, dichiarazione.altezza);
    } else {
      gtk_window_set_default_size(gtk_finestra, dichiarazione.larghezza, dichiarazione.altezza);
      GdkGeometry minimo{};
      minimo.min_width = dichiarazione.larghezza_minima;
      minimo.min_height = dichiarazione.altezza_minima;
      gtk_window_set_geometry_hints(gtk_finestra, nullptr, &minimo, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(finestra.finestra), GTK_WIDGET(vista));
    // Destroyed by hand once its page has answered the farewell.
    g_signal_connect(finestra.finestra, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Finestra* f) -> gboolean {
                       if (f->gestori.chiusura && f->gestori.chiusura()) return TRUE;
                       f->guscio->after_farewell(*f, [f] {
                         if (f->finestra != nullptr) gtk_widget_destroy(f->finestra);
                       });
                       return TRUE;
                     }),
                     &finestra);
    g_signal_connect(finestra.finestra, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Finestra* f) -> gboolean {
                       if (f->gestori.fuoco) f->gestori.fuoco(true);
                       return FALSE;
                     }),
                     &finestra);
    g_signal_connect(finestra.finestra, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Finestra* f) -> gboolean {
                       if (f->gestori.fuoco) f->gestori.fuoco(false);
                       return FALSE;
                     }),
                     &finestra);
    // In view: mapped and not minimised, as the X server tells it. GTK's own show and hide come
    // before the server has done them, and on a display without a window manager a hide shown
    // again at once has GDK read the late unmap as a minimise: the server's order alone is true.
    g_signal_connect(finestra.finestra, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, Finestra* f) -> gboolean {
                       f->mappata = true;
                       f->tell_view(w);
                       return FALSE;
                     }),
                     &finestra);
    g_signal_connect(finestra.finestra, "unmap-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, Finestra* f) -> gboolean {
                       f->mappata = false;
                       f->tell_view(w);
                       return FALSE;
                     }),
                     &finestra);
    g_signal_connect(finestra.finestra, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState* e, Finestra* f) -> gboolean {
                       if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) f->tell_view(w);
                       return FALSE;
                     }),
                     &finestra);
    g_signal_connect(finestra.finestra, "destroy", G_CALLBACK(+[](GtkWidget*, Finestra* f) {
                       f->finestra = nullptr;
                       f->vista = nullptr;
                       f->guscio->canale_.forget_window(f->etichetta);
                       if (f->etichetta == kFinestraPrincipale && gtk_main_level() > 0) gtk_main_quit();
                     }),
                     &finestra);
    gtk_widget_show(GTK_WIDGET(vista));
    webkit_web_view_load_uri(vista, (std::string(kOrigine) + dichiarazione.pagina).c_str());
    return {};
  }

  bool esiste(std::string_view etichetta) const override {
    return ask([&] {
      const auto trovata = finestre_.find(etichetta);
      return trovata != finestre_.end() && trovata->second.finestra != nullptr;
    }, false);
  }

  std::expected<void, std::string> mostra(std::string_view etichetta) override {
    return ask([&]() -> std::expected<void, std::string> {
      auto* f = trova(etichetta);
      if (f == nullptr) return std::unexpected("nessuna finestra " + std::string(etichetta));
      gtk_widget_show(f->finestra);
      return {};
    }, std::unexpected(std::string(kSenzaRisposta)));
  }

  void nascondi(std::string_view etichetta) override {
    act([this, etichetta = std::string(etichetta)] {
      if (auto* f = trova(etichetta)) gtk_widget_hide(f->finestra);
    });
  }

  bool in_primo_piano(std::string_view etichetta) override {
    return ask([&] {
      auto* f = trova(etichetta);
      if (f == nullptr || !gtk_widget_get_visible(f->finestra) || !gtk_window_is_active(GTK_WINDOW(f->finestra))) {
        return false;
      }
      auto* gdk = gtk_widget_get_window(f->finestra);
      return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
    }, false);
  }

  void distruggi(std::string_view etichetta) override {
    run_on_ui([this, etichetta = std::string(etichetta)] {
      if (auto* f = trova(etichetta)) gtk_widget_destroy(f->finestra);
    });
  }

  void porta_davanti(std::string_view etichetta) override {
    act([this, etichetta = std::string(etichetta)] {
      auto* f = trova(etichetta);
      if (f == nullptr || !gtk_widget_get_visible(f->finestra)) return;
      gtk_window_deiconify(GTK_WINDOW(f->finestra));
      gtk_window_present(GTK_WINDOW(f->finestra));
    });
  }

  void emetti(std::string_view etichetta, std::string_view evento, std::string json) override {
    run_on_ui([this, etichetta = std::string(etichetta), evento = std::string(evento), json = std::move(json)] {
      auto* f = trova(etichetta);
      if (f == nullptr || !canale_.listens(etichetta, evento)) return;
      const auto codice = "window.__morvaneEvento(" + json_string_literal(evento) + "," + json + ");";
      webkit_web_view_evaluate_javascript(f->vista, codice.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  void valuta(std::string_view etichetta, std::string script) override {
    run_on_ui([this, etichetta = std::string(etichetta), script = std::move(script)] {
      if (auto* f = trova(etichetta)) {
        webkit_web_view_evaluate_javascript(f->vista, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }

  // GTK's own setting, or a theme whose name says it is dark.
  std::optional<bool> tema_scuro(std::string_view etichetta) override {
    return ask([&]() -> std::optional<bool> {
      if (trova(etichetta) == nullptr) return std::nullopt;
      auto* impostazioni = gtk_settings_get_default();
      if (impostazioni == nullptr) return std::nullopt;
      gboolean preferito = FALSE;
      gchar* nome = nullptr;
      g_object_get(impostazioni, "gtk-application-prefer-dark-theme", &preferito, "gtk-theme-name", &nome, nullptr);
      const bool scuro = preferito || (nome != nullptr && g_str_has_suffix(nome, "-dark"));
      g_free(nome);
      return scuro;
    }, std::optional<bool>{});
  }

  std::expected<void, std::string> applica_fondo(std::string_view, bool) override {
    return std::unexpected(std::string(kFondoNonDisponibile));
  }

  // X11 and Wayland let every client read the screen: no window can keep out of a capture.
  std::expected<Catture, std::string> escludi_dalle_catture(std::string_view etichetta, bool) override {
    return ask([&]() -> std::expected<Catture, std::string> {
      if (trova(etichetta) == nullptr) return std::unexpected("nessuna finestra " + std::string(etichetta));
      return Catture::NonDisponibile;
    }, std::unexpected(std::string(kSenzaRisposta)));
  }

  Catture catture(std::string_view) override { return Catture::NonDisponibile; }

  // Realised here if it was not yet: a hidden window has its X window all the same.
  std::optional<ManigliaNativa> maniglia(std::string_view etichetta) override {
    return ask([&]() -> std::optional<ManigliaNativa> {
      auto* f = trova(etichetta);
      if (f == nullptr) return std::nullopt;
      gtk_widget_realize(f->finestra);
      auto* gdk = gtk_widget_get_window(f->finestra);
      if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
      return static_cast<ManigliaNativa>(gdk_x11_window_get_xid(gdk));
    }, std::optional<ManigliaNativa>{});
  }

  std::vector<std::string> etichette() const override {
    return ask([&] {
      std::vector<std::string> tutte;
      for (const auto& [etichetta, finestra] : finestre_) {
        if (finestra.finestra != nullptr) tutte.push_back(etichetta);
      }
      return tutte;
    }, std::vector<std::string>{});
  }

  bool visibile(std::string_view etichetta) const override {
    return ask([&] {
      const auto trovata = finestre_.find(etichetta);
      return trovata != finestre_.end() && trovata->second.finestra != nullptr &&
             gtk_widget_get_visible(trovata->second.finestra);
    }, false);
  }

  std::optional<Collocazione> collocazione(std::string_view etichetta) override {
    return ask([&]() -> std::optional<Collocazione> {
      auto* f = trova(etichetta);
      if (f == nullptr) return std::nullopt;
      gtk_widget_realize(f->finestra);
      auto* gdk = gtk_widget_get_window(f->finestra);
      if (gdk == nullptr) return std::nullopt;
      auto* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
      if (monitor == nullptr) return std::nullopt;
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      const int scala = gdk_monitor_get_scale_factor(monitor);
      // Not yet mapped, the window has no frame: its outer width is the one it asks for.
      int larghezza = 0;
      gtk_window_get_size(GTK_WINDOW(f->finestra), &larghezza, nullptr);
      if (gtk_widget_get_mapped(f->finestra)) {
        GdkRectangle cornice{};
        gdk_window_get_frame_extents(gdk, &cornice);
        larghezza = cornice.width;
      }
      return Collocazione{area.x * scala, area.y * scala, area.width * scala, larghezza * gdk_window_get_scale_factor(gdk)};
    }, std::optional<Collocazione>{});
  }

  void sposta(std::string_view etichetta, int x, int y) override {
    act([this, etichetta = std::string(etichetta), x, y] {
      auto* f = trova(etichetta);
      if (f == nullptr) return;
      const int scala = std::max(1, gtk_widget_get_scale_factor(f->finestra));
      gtk_window_move(GTK_WINDOW(f->finestra), x / scala, y / scala);
    });
  }

  std::expected<void, std::string> crea_vassoio(Vassoio vassoio) override {
    return ask([&] { return create_tray_here(std::move(vassoio)); }, std::unexpected(std::string(kSenzaRisposta)));
  }

  std::expected<void, std::string> create_tray_here(Vassoio vassoio) {
    if (vassoio_ != nullptr) return {};
    vassoio.apri = testo_apri_;
    vassoio.esci = testo_esci_;
    vassoio_voci_ = std::move(vassoio);
    auto* menu = gtk_menu_new();
    auto voce = [menu](const std::string& testo, std::function<void()>* azione) {
      auto* v = gtk_menu_item_new_with_label(testo.c_str());
      g_signal_connect(v, "activate", G_CALLBACK(+[](GtkMenuItem*, std::function<void()>* a) {
                         if (*a) (*a)();
                       }),
                       azione);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), v);
      return v;
    };
    auto* apri = voce(vassoio_voci_.apri, &vassoio_voci_.su_apri);
    voce_apri_ = apri;
    voce_esci_ = voce(vassoio_voci_.esci, &vassoio_voci_.su_esci);
    gtk_widget_show_all(menu);
    vassoio_ = app_indicator_new("morvane-vassoio", "mail-message-new", APP_INDICATOR_CATEGORY_COMMUNICATIONS);
    if (vassoio_ == nullptr) return std::unexpected("vassoio: l'indicatore non si crea");
    app_indicator_set_title(vassoio_, "Morvane");
    app_indicator_set_menu(vassoio_, GTK_MENU(menu));
    // A click on the icon itself opens the window, where the notification area allows it.
    app_indicator_set_secondary_activate_target(vassoio_, apri);
    app_indicator_set_status(vassoio_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  void togli_vassoio() override {
    run_on_ui([this] {
      if (vassoio_ == nullptr) return;
      app_indicator_set_status(vassoio_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(vassoio_);
      vassoio_ = nullptr;
      voce_apri_ = voce_esci_ = nullptr;
    });
  }

  void suggerimento_del_vassoio(std::string testo) override {
    run_on_ui([this, testo = std::move(testo)] {
      if (vassoio_ != nullptr) app_indicator_set_title(vassoio_, testo.c_str());
    });
  }

  void testi_del_vassoio(std::string apri, std::string esci) override {
    run_on_ui([this, apri = std::move(apri), esci = std::move(esci)] {
      testo_apri_ = apri;
      testo_esci_ = esci;
      if (voce_apri_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(voce_apri_), apri.c_str());
      if (voce_esci_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(voce_esci_), esci.c_str());
    });
  }

  void imposta_distintivo(std::string_view etichetta, std::uint32_t quanti, std::optional<Bytes>) override {
    run_on_ui([this, etichetta = std::string(etichetta), quanti] {
      if (trova(etichetta) != nullptr) announce_launcher_count(quanti);
    });
  }

  std::expected<void, std::string> togli_dati_di_navigazione(std::string_view etichetta) override {
    auto promessa = std::make_shared<PromessaDeiDati>();
    auto futuro = promessa->get_future();
    run_on_ui([this, etichetta = std::string(etichetta), promessa] {
      auto* f = trova(etichetta);
      if (f == nullptr) {
        promessa->set_value({});
        return;
      }
      webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(f->vista), WEBKIT_WEBSITE_DATA_ALL, 0,
                                        nullptr, &on_browsing_data_cleared,
                                        new std::shared_ptr<PromessaDeiDati>(promessa));
    });
    if (futuro.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return std::unexpected(std::string("il webview non ha risposto in 10 s"));
    }
    return futuro.get();
  }

  void imposta_titolo(std::string_view etichetta, std::string titolo) override {
    run_on_ui([this, etichetta = std::string(etichetta), titolo = std::move(titolo)] {
      if (auto* f = trova(etichetta)) gtk_window_set_title(GTK_WINDOW(f->finestra), titolo.c_str());
    });
  }

  void sul_filo_della_finestra(std::function<void()> lavoro) override { run_on_ui(std::move(lavoro)); }
  bool nel_filo_della_finestra() const override { return std::this_thread::get_id() == filo_; }

  // Only on the UI thread.
  GtkWidget* widget_of(std::string_view etichetta) {
    auto* f = trova(etichetta);
    return f ? f->finestra : nullptr;
  }

  int esegui() override {
    gtk_main();
    {
      std::lock_guard lock(fine_mutex_);
      finito_ = true;
    }
    // What was asked before the end is answered now: a thread waits for it.
    for (;;) {
      {
        std::lock_guard lock(fine_mutex_);
        if (in_attesa_ == 0) break;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
    return codice_;
  }

  // The main window's page has its farewell first; without that window the loop ends at once.
  void esci(int codice) override {
    run_on_ui([this, codice] {
      codice_ = codice;
      auto* f = trova(kFinestraPrincipale);
      if (f == nullptr) return gtk_main_quit();
      after_farewell(*f, [] { gtk_main_quit(); });
    });
  }

 private:
  // GTK is touched on the UI thread alone. From another thread the work is posted; `ask` waits
  // for its answer, and gives `altrimenti` once the loop has ended (what was posted before the
  // end still runs, see `esegui`).
  template <class F, class R>
  auto ask(F&& lavoro, R altrimenti) const -> std::invoke_result_t<F&> {
    using Esito = std::invoke_result_t<F&>;
    if (nel_filo_della_finestra()) return lavoro();
    auto promessa = std::make_shared<std::promise<Esito>>();
    auto futuro = promessa->get_future();
    {
      std::lock_guard lock(fine_mutex_);
      if (finito_) return Esito(std::move(altrimenti));
      ++in_attesa_;
      run_on_ui([this, &lavoro, promessa] {
        promessa->set_value(lavoro());
        std::lock_guard finito(fine_mutex_);
        --in_attesa_;
      });
    }
    return futuro.get();
  }
  void act(std::function<void()> lavoro) const {
    if (nel_filo_della_finestra()) {
      lavoro();
    } else {
      run_on_ui(std::move(lavoro));
    }
  }

  struct Finestra {
    GuscioWebKit* guscio = nullptr;
    std::string etichetta;
    std::string pagina;
    // It may show its own page alone.
    bool avviso = false;
    GestoriFinestra gestori;
    GtkWidget* finestra = nullptr;
    WebKitWebView* vista = nullptr;
    bool mappata = false;
    std::optional<bool> vista_detta;
    // Closing: its page's farewell is under way, and what follows it is set.
    bool in_congedo = false;

    // Tells the handler whether the window is in view, only when that changed.
    void tell_view(GtkWidget* w) {
      auto* gdk = gtk_widget_get_window(w);
      const bool ridotta = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
      const bool in_vista = mappata && !ridotta;
      if (vista_detta == in_vista) return;
      vista_detta = in_vista;
      if (gestori.vista) gestori.vista(in_vista);
    }
  };

  // What waits for a page's farewell: run once, at its answer or at the bound, whichever comes
  // first; the state goes when both the call and the timer are done with it.
  struct Congedo {
    std::function<void()> poi;
    GCancellable* annulla = g_cancellable_new();
    guint timer = 0;
    int tenuto = 2;
    void run_once() {
      if (!poi) return;
      auto dopo = std::move(poi);
      poi = nullptr;
      dopo();
    }
    void let_go() {
      if (--tenuto > 0) return;
      g_object_unref(annulla);
      delete this;
    }
  };

  // On the UI thread. A page that listens to no farewell (a call window, a page still loading)
  // is closed at once; a window closing already goes its way.
  void after_farewell(Finestra& f, std::function<void()> poi) {
    if (f.in_congedo) return;
    if (f.vista == nullptr || !canale_.listens(f.etichetta, kEventoCongedo)) return poi();
    f.in_congedo = true;
    auto* congedo = new Congedo{std::move(poi)};
    congedo->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kAttesaDelCongedoMs,
        [](gpointer dati) -> gboolean {
          auto* c = static_cast<Congedo*>(dati);
          c->timer = 0;
          g_cancellable_cancel(c->annulla);
          c->run_once();
          return G_SOURCE_REMOVE;
        },
        congedo, [](gpointer dati) { static_cast<Congedo*>(dati)->let_go(); });
    const auto codice = "return await window.__morvaneEvento(" + json_string_literal(kEventoCongedo) + ", null);";
    webkit_web_view_call_async_javascript_function(
        f.vista, codice.c_str(), -1, nullptr, nullptr, nullptr, congedo->annulla,
        [](GObject* vista, GAsyncResult* esito, gpointer dati) {
          auto* c = static_cast<Congedo*>(dati);
          GError* errore = nullptr;
          if (auto* valore = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vista), esito, &errore)) {
            g_object_unref(valore);
          }
          if (errore != nullptr) g_error_free(errore);
          if (c->timer != 0) g_source_remove(c->timer);
          c->run_once();
          c->let_go();
        },
        congedo);
  }

  Finestra* trova(std::string_view etichetta) {
    auto trovata = finestre_.find(etichetta);
    if (trovata == finestre_.end() || trovata->second.finestra == nullptr) return nullptr;
    return &trovata->second;
  }

  static void on_scheme(WebKitURISchemeRequest* richiesta, gpointer dati) {
    (void)dati;
    const std::string_view indirizzo = webkit_uri_scheme_request_get_uri(richiesta);
    finish_scheme_request(richiesta, is_own_origin(indirizzo)
                                         ? serve_embedded(webkit_uri_scheme_request_get_path(richiesta))
                                         : serve_embedded("/non-nostro"));
  }

  // The body's buffer is wiped when the view lets it go: it may hold a user's media.
  static void finish_scheme_request(WebKitURISchemeRequest* richiesta, RispostaSchema risposta) {
    set_permissions_policy(risposta, kPermissionsPolicy);
    const auto lunghezza = risposta.corpo.size();
    auto* scatola = new Bytes(std::move(risposta.corpo));
    auto* byte = g_bytes_new_with_free_func(scatola->data(), scatola->size(), +[](gpointer p) {
      auto* b = static_cast<Bytes*>(p);
      if (b->capacity() > 0) secure_wipe(b->data(), b->capacity());
      delete b;
    }, scatola);
    auto* flusso = g_memory_input_stream_new_from_bytes(byte);
    g_bytes_unref(byte);
    auto* fatta = webkit_uri_scheme_response_new(flusso, static_cast<gint64>(lunghezza));
    g_object_unref(flusso);
    webkit_uri_scheme_response_set_status(fatta, static_cast<guint>(risposta.stato), nullptr);
    if (!risposta.mime.empty()) webkit_uri_scheme_response_set_content_type(fatta, risposta.mime.c_str());
    auto* intestazioni = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [nome, valore] : risposta.intestazioni) {
      soup_message_headers_replace(intestazioni, nome.c_str(), valore.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(fatta, intestazioni);
    webkit_uri_scheme_request_finish_with_response(richiesta, fatta);
    g_object_unref(fatta);
  }

  // Handed over at once; the answer comes back to the UI thread whenever it is ready.
  static void on_media_scheme(WebKitURISchemeRequest* richiesta, gpointer dati) {
    auto* guscio = static_cast<GuscioWebKit*>(dati);
    RichiestaSchema r;
    auto* vista = webkit_uri_scheme_request_get_web_view(richiesta);
    for (const auto& [etichetta, finestra] : guscio->finestre_) {
      if (finestra.vista == vista && vista != nullptr) r.finestra = etichetta;
    }
    const char* metodo = webkit_uri_scheme_request_get_http_method(richiesta);
    r.metodo = metodo != nullptr ? metodo : "GET";
    const char* percorso = webkit_uri_scheme_request_get_path(richiesta);
    r.percorso = percorso != nullptr ? percorso : "";
    if (auto* intestazioni = webkit_uri_scheme_request_get_http_headers(richiesta)) {
      if (const char* range = soup_message_headers_get_one(intestazioni, "Range")) r.range = range;
    }
    g_object_ref(richiesta);
    guscio->opzioni_.media(std::move(r), [richiesta](RispostaSchema risposta) {
      run_on_ui([richiesta, risposta = std::make_shared<RispostaSchema>(std::move(risposta))] {
        finish_scheme_request(richiesta, std::move(*risposta));
        g_object_unref(richiesta);
      });
    });
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decisione, WebKitPolicyDecisionType tipo, Finestra* f) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decisione))) {
        webkit_policy_decision_ignore(decisione);
        return TRUE;
      }
      return FALSE;
    }
    auto* azione = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
    const std::string_view indirizzo = webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
    if (f->avviso) {
      if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && solo_pagina_propria(indirizzo, f->pagina)) {
        webkit_policy_decision_use(decisione);
      } else {
        webkit_policy_decision_ignore(decisione);
      }
      return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(indirizzo)) {
      webkit_policy_decision_use(decisione);
      return TRUE;
    }
    webkit_policy_decision_ignore(decisione);
    if (f->gestori.link_esterno) f->gestori.link_esterno(indirizzo);
    return TRUE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* valore, WebKitScriptMessageReply* risposta,
                             Finestra* f) {
    auto leggi_numero = [valore](const char* nome) -> std::uint32_t {
      auto* campo = jsc_value_object_get_property(valore, nome);
      const auto numero = jsc_value_is_number(campo) ? jsc_value_to_int32(campo) : 0;
      g_object_unref(campo);
      return numero > 0 ? static_cast<std::uint32_t>(numero) : 0;
    };
    auto leggi_testo = [valore](const char* nome) -> std::optional<std::string> {
      auto* campo = jsc_value_object_get_property(valore, nome);
      std::optional<std::string> testo;
      if (jsc_value_is_string(campo)) {
        char* c = jsc_value_to_string(campo);
        testo = c;
        g_free(c);
      }
      g_object_unref(campo);
      return testo;
    };
    auto* contesto = jsc_value_get_context(valore);
    g_object_ref(contesto);
    webkit_script_message_reply_ref(risposta);
    Risposta una(leggi_numero("callback"), leggi_numero("errore"), [contesto, risposta](std::uint32_t id, std::string json) {
      run_on_ui([contesto, risposta, testo = std::to_string(id) + "\n" + json] {
        auto* v = jsc_value_new_string(contesto, testo.c_str());
        webkit_script_message_reply_return_value(risposta, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(risposta);
        g_object_unref(contesto);
      });
    });
    const auto nome = leggi_testo("nome");
    Carico carico = std::string("{}");
    auto* campo = jsc_value_object_get_property(valore, "carico");
    if (jsc_value_is_string(campo)) {
      char* c = jsc_value_to_string(campo);
      carico = std::string(c);
      g_free(c);
    } else if (jsc_value_is_typed_array(campo)) {
      gsize lunghezza = 0;
      const auto* dati = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(campo, &lunghezza));
      carico = Bytes(dati, dati + jsc_value_typed_array_get_size(campo));
      (void)lunghezza;
    }
    g_object_unref(campo);
    if (!nome) {
      una.rifiuta("invocazione senza nome");
      return TRUE;
    }
    // Only the top frame can have posted (kMondoDelPonte): its origin is that of the view's address.
    // A view with nothing loaded yet has no address at all.
    const gchar* indirizzo = f->vista != nullptr ? webkit_web_view_get_uri(f->vista) : nullptr;
    const std::string_view pagina = indirizzo != nullptr ? indirizzo : "";
    const std::string origine = is_own_origin(pagina) ? std::string(kOrigine) : std::string("altra");
    f->guscio->canale_.accept(RichiestaDellaPagina{f->etichetta, origine, *nome, std::move(carico), std::move(una)});
    return TRUE;
  }

  // The session's first browsing context is the main window; each one the driver opens after
  // it is a call window, so that a driven session reaches the windows' other kind.
  static WebKitWebView* on_session_view(WebKitAutomationSession*, GuscioWebKit* guscio) {
    if (guscio->viste_guidate_++ == 0) {
      auto* f = guscio->trova(kFinestraPrincipale);
      return f != nullptr ? f->vista : nullptr;
    }
    const auto etichetta = "chiamata-guidata-" + std::to_string(guscio->viste_guidate_ - 1);
    DichiarazioneFinestra dichiarazione{.etichetta = etichetta, .pagina = "/chiamata.html", .titolo = "Morvane"};
    if (!guscio->crea_finestra(dichiarazione, {}) || !guscio->mostra(etichetta)) return nullptr;
    return guscio->trova(etichetta)->vista;
  }

  static void on_automation(WebKitWebContext*, WebKitAutomationSession* sessione, GuscioWebKit* guscio) {
    auto* informazioni = webkit_application_info_new();
    webkit_application_info_set_name(informazioni, guscio->opzioni_.nome_applicazione.c_str());
    webkit_application_info_set_version(informazioni, 0, 1, 0);
    webkit_automation_session_set_application_info(sessione, informazioni);
    webkit_application_info_unref(informazioni);
    g_signal_connect(sessione, "create-web-view", G_CALLBACK(&GuscioWebKit::on_session_view), guscio);
  }

  OpzioniWebKit opzioni_;
  Canale canale_;
  // The pages are drawn by the CPU, GL being software.
  bool senza_composizione_;
  WebKitWebContext* contesto_ = nullptr;
  std::map<std::string, Finestra, std::less<>> finestre_;
  Vassoio vassoio_voci_;
  AppIndicator* vassoio_ = nullptr;
  // The entries of the tray's menu, owned by it; the texts for the next tray.
  GtkWidget* voce_apri_ = nullptr;
  GtkWidget* voce_esci_ = nullptr;
  std::string testo_apri_ = Vassoio{}.apri;
  std::string testo_esci_ = Vassoio{}.esci;
  int codice_ = 0;
  int viste_guidate_ = 0;
  const std::thread::id filo_ = std::this_thread::get_id();
  // Whether the loop has ended; posting for an answer is refused from then on.
  mutable std::mutex fine_mutex_;
  bool finito_ = false;
  mutable std::size_t in_attesa_ = 0;  // asks posted and not yet answered
};

}  // namespace

namespace {
struct DomandaAperta {
  std::string indirizzo;
  std::function<void()> chiusa;
};

void on_link_answer(GtkDialog* scatola, gint risposta, DomandaAperta* domanda) {
  if (risposta == GTK_RESPONSE_YES) g_app_info_launch_default_for_uri(domanda->indirizzo.c_str(), nullptr, nullptr);
  gtk_widget_destroy(GTK_WIDGET(scatola));
  domanda->chiusa();
}

// GDK probes GLX as it opens the display, loading Mesa's rasterizer and its compiler, for GL that
// no window draws with once the GL is software: no view composites, and the shell makes no GL
// widget. GDK reads its switch once, there.
bool open_display_without_gl() {
  return with_variable("GDK_GL", "disable", [] { return gtk_init_check(nullptr, nullptr); });
}

}  // namespace

DomandaLink gtk_link_question() {
  return [](std::string indirizzo, std::function<void()> chiusa) {
    run_on_ui([indirizzo = std::move(indirizzo), chiusa = std::move(chiusa)] {
      // The answers in the program's words: GTK's own buttons would be in the system's language.
      auto* scatola = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", std::string(kDomandaLink).c_str());
      gtk_dialog_add_buttons(GTK_DIALOG(scatola), std::string(kRispostaNo).c_str(), GTK_RESPONSE_NO,
                             std::string(kRispostaSi).c_str(), GTK_RESPONSE_YES, nullptr);
      const auto spiegazione = indirizzo + "\n\n" + std::string(kAvvisoLink);
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(scatola), "%s", spiegazione.c_str());
      gtk_window_set_title(GTK_WINDOW(scatola), "Morvane");
      gtk_window_set_keep_above(GTK_WINDOW(scatola), TRUE);
      gtk_dialog_set_default_response(GTK_DIALOG(scatola), GTK_RESPONSE_NO);
      g_signal_connect_data(scatola, "response", G_CALLBACK(on_link_answer), new DomandaAperta{indirizzo, chiusa},
                            +[](gpointer p, GClosure*) { delete static_cast<DomandaAperta*>(p); }, G_CONNECT_DEFAULT);
      gtk_widget_show(scatola);
    });
  };
}

std::expected<std::unique_ptr<Guscio>, std::string> new_webkit_shell(OpzioniWebKit opzioni, GestoreComandi gestore,
                                                                     PermessoDelComando permesso) {
  // A call window is shielded from our own screen share by its X window, and the share captures
  // an X display: on a Wayland desktop the program runs on its X server, as a whole.
  gdk_set_allowed_backends("x11");
  const auto resa = probe_renderer();
  if (!(resa.software ? open_display_without_gl() : gtk_init_check(nullptr, nullptr))) {
    return std::unexpected("GTK non si apre: nessuno schermo");
  }
  std::fprintf(stderr, "morvane: GL %s (%s): %s\n", resa.software ? "software" : "della scheda", resa.quale.c_str(),
               resa.software ? "pagine senza composizione accelerata" : "pagine composte dal GL");
  // Its network process starts as the shell is made.
  return starting_webkit_processes([&]() -> std::unique_ptr<Guscio> {
    return std::make_unique<GuscioWebKit>(std::move(opzioni), std::move(gestore), std::move(permesso), resa.software);
  });
}

std::shared_ptr<Appunti> main_window_clipboard(Guscio& shell) {
  auto* webkit = dynamic_cast<GuscioWebKit*>(&shell);
  GtkWidget* finestra = webkit ? webkit->widget_of(kFinestraPrincipale) : nullptr;
  if (finestra == nullptr) return nullptr;
  return std::make_shared<AppuntiGtk>(finestra);
}

}  // namespace qv::desktop::guscio
