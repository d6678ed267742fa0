// The WebKitGTK shell in a real window (under xvfb-run): what other threads ask of a window is
// done on the UI thread, which alone may touch GTK, the window tells when it comes into view
// and leaves it, and only files dragged in from another program reach the program.
#include <gtk/gtk.h>

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would take.
#include <gdk/gdkx.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sistema/guscio/webkit.hpp"
#include "sistema/maschera_della_cattura.hpp"
#include "sistema/schermatura.hpp"

namespace qv::desktop::guscio {
namespace {

constexpr std::string_view kTitolo = "Morvane in prova";

GtkWidget* toplevel_titled(std::string_view titolo) {
  GtkWidget* trovata = nullptr;
  GList* tutte = gtk_window_list_toplevels();
  for (GList* i = tutte; i != nullptr; i = i->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(i->data));
    if (t != nullptr && titolo == t) trovata = GTK_WIDGET(i->data);
  }
  g_list_free(tutte);
  return trovata;
}

// Where GL is software the shell starts GTK and WebKit with variables of its own; once it is made
// they are as they were, so that the programs it opens later (a browser for a link, a viewer for
// a file) get the user's. Where GL is the GPU's nothing is set, and they are as they were too.
TEST(GuscioWebKit, TheVariablesSetWhileTheShellStartsAreAsTheyWereOnceItIsMade) {
  setenv("NO_AT_BRIDGE", "1", 1);
  struct Caso {
    const char* nome;
    const char* prima;  // unset when null
  };
  for (const auto& c : {Caso{"GDK_GL", nullptr}, Caso{"GDK_GL", "gles"},
                        Caso{"__EGL_VENDOR_LIBRARY_FILENAMES", nullptr},
                        Caso{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}}) {
    if (c.prima != nullptr) {
      setenv(c.nome, c.prima, 1);
    } else {
      unsetenv(c.nome);
    }
    auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
    ASSERT_TRUE(shell) << shell.error();
    const char* dopo = std::getenv(c.nome);
    if (c.prima != nullptr) {
      ASSERT_NE(dopo, nullptr) << c.nome;
      EXPECT_STREQ(dopo, c.prima) << c.nome;
    } else {
      EXPECT_EQ(dopo, nullptr) << c.nome << "=" << dopo;
    }
    unsetenv(c.nome);
  }
}

// The processes of the given name (as the kernel cuts it) this process has started, by their ids.
std::set<int> children_named(std::string_view comando) {
  std::set<int> trovati;
  for (const auto& voce : std::filesystem::directory_iterator("/proc")) {
    const auto nome = voce.path().filename().string();
    if (nome.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(voce.path() / "stat");
    std::string riga;
    std::getline(stat, riga);
    // "pid (comm) state ppid ...": the command's name may hold spaces, never a ')' after it.
    const auto inizio = riga.find('(');
    const auto fine = riga.rfind(')');
    if (inizio == std::string::npos || fine == std::string::npos) continue;
    if (std::string_view(riga).substr(inizio + 1, fine - inizio - 1) != comando) continue;
    int genitore = 0;
    char stato = 0;
    if (std::sscanf(riga.c_str() + fine + 1, " %c %d", &stato, &genitore) == 2 && genitore == getpid()) {
      trovati.insert(std::stoi(nome));
    }
  }
  return trovati;
}

std::optional<std::string> variable_of(int processo, std::string_view nome) {
  std::ifstream file("/proc/" + std::to_string(processo) + "/environ", std::ios::binary);
  const std::string tutto((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string cercato = std::string(nome) + "=";
  for (std::size_t inizio = 0; inizio < tutto.size();) {
    const auto fine = std::min(tutto.find('\0', inizio), tutto.size());
    const std::string_view voce(tutto.data() + inizio, fine - inizio);
    if (voce.starts_with(cercato)) return std::string(voce.substr(cercato.size()));
    inizio = fine + 1;
  }
  return std::nullopt;
}

// The network process the shell starts and the web process of its window start with WebKit's
// speech voice preloaded, after the user's own preloads, and with a collector that makes every
// collection a whole one; the program itself still has the user's preloads and no collector
// setting once they are started.
TEST(GuscioWebKit, WebKitsProcessesStartWithItsVoicePreloadedAfterTheUsersOwnAndWholeCollections) {
  setenv("NO_AT_BRIDGE", "1", 1);
  const std::string voce = "libflite_cmu_time_awb.so.1";
  for (const char* prima : {static_cast<const char*>(nullptr), "libz.so.1"}) {
    if (prima != nullptr) {
      setenv("LD_PRELOAD", prima, 1);
    } else {
      unsetenv("LD_PRELOAD");
    }
    const auto rete_di_prima = children_named("WebKitNetworkPr");
    const auto pagine_di_prima = children_named("WebKitWebProces");
    auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE((*shell)->crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)}, {}));
    for (const auto& [comando, di_prima] : {std::pair{"WebKitNetworkPr", rete_di_prima}, std::pair{"WebKitWebProces", pagine_di_prima}}) {
      std::vector<int> nuovi;
      std::ranges::set_difference(children_named(comando), di_prima, std::back_inserter(nuovi));
      ASSERT_EQ(nuovi.size(), 1u) << comando;
      const auto precarico = variable_of(nuovi.front(), "LD_PRELOAD");
      ASSERT_TRUE(precarico) << comando;
      const std::string atteso_prima = prima != nullptr ? std::string(prima) + ":" : "";
      EXPECT_TRUE(precarico->starts_with(atteso_prima + "/")) << comando << ": " << *precarico;
      EXPECT_TRUE(precarico->ends_with("/" + voce)) << comando << ": " << *precarico;
      EXPECT_EQ(variable_of(nuovi.front(), "JSC_useGenerationalGC"), "false") << comando;
    }
    EXPECT_EQ(std::getenv("JSC_useGenerationalGC"), nullptr);
    const char* dopo = std::getenv("LD_PRELOAD");
    if (prima != nullptr) {
      ASSERT_NE(dopo, nullptr);
      EXPECT_STREQ(dopo, prima);
    } else {
      EXPECT_EQ(dopo, nullptr) << dopo;
    }
    unsetenv("LD_PRELOAD");
  }
}

// A window that only tells something: made hidden, without a frame, out of the taskbar and
// never taking the focus, fixed at its size; shielded, its X window is in our share's mask, and
// it goes where it is sent.
TEST(GuscioWebKit, AWindowThatOnlyTellsIsMadeBareAndHiddenAndShieldedByItsXWindow) {
  setenv("NO_AT_BRIDGE", "1", 1);
  auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  auto& guscio = **shell;
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "schermo-in-corso",
                                    .pagina = "/schermo.html",
                                    .titolo = "Morvane indicatore",
                                    .larghezza = 320,
                                    .altezza = 48,
                                    .avviso = true},
                                   {}));
  auto* finestra = toplevel_titled("Morvane indicatore");
  ASSERT_NE(finestra, nullptr);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(finestra)));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(finestra)));
  EXPECT_FALSE(gtk_window_get_accept_focus(GTK_WINDOW(finestra)));
  EXPECT_FALSE(gtk_window_get_focus_on_map(GTK_WINDOW(finestra)));
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(finestra)));
  EXPECT_FALSE(guscio.visibile("schermo-in-corso"));
  EXPECT_EQ(guscio.etichette(), std::vector<std::string>{"schermo-in-corso"});

  MascheraDellaCattura maschera;
  Schermatura schermatura(guscio, maschera);
  ASSERT_TRUE(schermatura.shield_window("schermo-in-corso"));
  const auto maniglia = guscio.maniglia("schermo-in-corso");
  ASSERT_TRUE(maniglia);
  EXPECT_EQ(*maniglia, gdk_x11_window_get_xid(gtk_widget_get_window(finestra)));
  EXPECT_EQ(maschera.finestre(), std::vector<ManigliaNativa>{*maniglia});
  // X11 keeps no window out of another program's capture, and says so.
  EXPECT_EQ(schermatura.set_capture_protection("schermo-in-corso"), std::unexpected(std::string(kSenzaEsclusione)));

  ASSERT_TRUE(guscio.mostra("schermo-in-corso"));
  EXPECT_TRUE(guscio.visibile("schermo-in-corso"));
  const auto dove = guscio.collocazione("schermo-in-corso");
  ASSERT_TRUE(dove);
  EXPECT_EQ(std::pair(dove->larghezza_del_monitor, dove->larghezza), std::pair(640, 320));
  guscio.sposta("schermo-in-corso", 160, 8);
  // The server places it in its own time: asked until it says so, for at most 20 s.
  std::pair<int, int> posto;
  for (int giri = 0; giri < 2000; ++giri) {
    while (gtk_events_pending()) gtk_main_iteration();
    gdk_window_get_origin(gtk_widget_get_window(finestra), &posto.first, &posto.second);
    if (posto == std::pair(160, 8)) break;
    g_usleep(10000);
  }
  EXPECT_EQ(posto, std::pair(160, 8));
  schermatura.dimentica("schermo-in-corso");
  EXPECT_EQ(maschera.finestre(), std::vector<ManigliaNativa>{});
}

// A second share's indicator takes the name of the first, destroyed when that share ended.
TEST(GuscioWebKit, ADestroyedWindowLeavesItsNameToANewOne) {
  setenv("NO_AT_BRIDGE", "1", 1);
  auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  auto& guscio = **shell;
  const DichiarazioneFinestra indicatore{.etichetta = "schermo-in-corso", .pagina = "/schermo.html",
                                         .titolo = "Morvane indicatore", .larghezza = 320, .altezza = 48,
                                         .avviso = true};
  ASSERT_TRUE(guscio.crea_finestra(indicatore, {}));
  EXPECT_EQ(guscio.crea_finestra(indicatore, {}), std::unexpected(std::string("la finestra schermo-in-corso esiste gia'")));
  guscio.distruggi("schermo-in-corso");
  for (int giri = 0; giri < 2000 && guscio.esiste("schermo-in-corso"); ++giri) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
  }
  ASSERT_FALSE(guscio.esiste("schermo-in-corso"));
  ASSERT_TRUE(guscio.crea_finestra(indicatore, {}));
  EXPECT_TRUE(guscio.esiste("schermo-in-corso"));
  EXPECT_FALSE(guscio.visibile("schermo-in-corso"));
  EXPECT_NE(toplevel_titled("Morvane indicatore"), nullptr);
}

// The threads on which GTK showed and hid the window.
struct Fili {
  std::mutex mutex;
  std::vector<std::thread::id> visti;
  static void record(GtkWidget*, Fili* f) {
    std::lock_guard lock(f->mutex);
    f->visti.push_back(std::this_thread::get_id());
  }
};

TEST(GuscioWebKit, WhatAnotherThreadAsksOfAWindowIsDoneOnTheUiThread) {
  setenv("NO_AT_BRIDGE", "1", 1);
  // Outlives the shell, whose windows hide as they go.
  Fili fili;
  auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  auto& guscio = **shell;
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)}, {}));
  auto* finestra = toplevel_titled(kTitolo);
  ASSERT_NE(finestra, nullptr);
  g_signal_connect(finestra, "show", G_CALLBACK(&Fili::record), &fili);
  g_signal_connect(finestra, "hide", G_CALLBACK(&Fili::record), &fili);

  struct Esiti {
    bool mostrata = false, esiste = false, mostrata_di_nuovo = false, altra = true;
  } esiti;
  std::thread lavoratore([&] {
    esiti.mostrata = guscio.mostra("principale").has_value();
    guscio.nascondi("principale");
    esiti.esiste = guscio.esiste("principale");
    esiti.mostrata_di_nuovo = guscio.mostra("principale").has_value();
    guscio.porta_davanti("principale");
    (void)guscio.tema_scuro("principale");
    (void)guscio.in_primo_piano("principale");
    esiti.altra = guscio.mostra("nessuna").has_value();
    guscio.esci(7);
  });
  EXPECT_EQ(guscio.esegui(), 7);
  lavoratore.join();
  EXPECT_TRUE(esiti.mostrata);
  EXPECT_TRUE(esiti.esiste);
  EXPECT_TRUE(esiti.mostrata_di_nuovo);
  EXPECT_FALSE(esiti.altra);
  {
    std::lock_guard lock(fili.mutex);
    EXPECT_EQ(fili.visti, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  }
  // Once the loop has ended, nothing waits for it.
  EXPECT_FALSE(std::async(std::launch::async, [&] { return guscio.esiste("principale"); }).get());
}

// The names of the commands a page sent, waited for from another thread.
struct Mandati {
  std::mutex mutex;
  std::condition_variable arrivato;
  std::vector<std::string> nomi;
  void record(std::string nome) {
    {
      std::lock_guard lock(mutex);
      nomi.push_back(std::move(nome));
    }
    arrivato.notify_all();
  }
  bool wait_for(std::string_view nome) {
    std::unique_lock lock(mutex);
    return arrivato.wait_for(lock, std::chrono::seconds(30), [&] { return std::ranges::count(nomi, nome) > 0; });
  }
  bool has(std::string_view nome) {
    std::lock_guard lock(mutex);
    return std::ranges::count(nomi, nome) > 0;
  }
};

// The quit first gives the main window's page its farewell: what the page hands over then reaches
// the program before the loop ends, and a page that never answers holds the quit only for the
// farewell's bound.
TEST(GuscioWebKit, TheQuitWaitsForThePagesFarewellWithinItsBound) {
  setenv("NO_AT_BRIDGE", "1", 1);
  for (const bool risponde : {true, false}) {
    Mandati mandati;
    auto shell = new_webkit_shell(
        {},
        [&mandati](RichiestaDellaPagina r) {
          mandati.record(r.nome);
          r.risposta.ok("null");
        },
        [](std::string_view, std::string_view, bool) { return true; });
    ASSERT_TRUE(shell) << shell.error();
    auto& guscio = **shell;
    std::promise<void> caricata;
    ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)},
                                     {.caricata = [&caricata, detta = false]() mutable {
                                       if (!detta) caricata.set_value();
                                       detta = true;
                                     }}));
    const std::string congedo = risponde ? "() => window.morvane.invoca('consegnato', {})" : "() => new Promise(() => {})";
    bool in_ascolto = false;
    std::thread lavoratore([&] {
      (void)guscio.mostra("principale");
      if (caricata.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        guscio.valuta("principale", "window.morvane.ascolta('congedo', " + congedo +
                                        ").then(() => window.morvane.invoca('in_ascolto', {}));");
        in_ascolto = mandati.wait_for("in_ascolto");
      }
      guscio.esci(0);
    });
    EXPECT_EQ(guscio.esegui(), 0);
    lavoratore.join();
    ASSERT_TRUE(in_ascolto) << risponde;
    EXPECT_EQ(mandati.has("consegnato"), risponde);
  }
}

// What the window told of its view, waited for from another thread.
struct Viste {
  std::mutex mutex;
  std::condition_variable cambiate;
  std::vector<bool> dette;
  void record(bool in_vista) {
    {
      std::lock_guard lock(mutex);
      dette.push_back(in_vista);
    }
    cambiate.notify_all();
  }
  bool wait_for_count(std::size_t quante) {
    std::unique_lock lock(mutex);
    return cambiate.wait_for(lock, std::chrono::seconds(20), [&] { return dette.size() >= quante; });
  }
};

// Hidden and shown again at once, as a person's tray click does: the window tells each change
// once, in the order the display made them.
TEST(GuscioWebKit, TheWindowTellsEachTimeItIsShownOrHidden) {
  setenv("NO_AT_BRIDGE", "1", 1);
  // Outlives the shell, whose windows hide as they go.
  Viste viste;
  auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  auto& guscio = **shell;
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)},
                                   {.vista = [&viste](bool in_vista) { viste.record(in_vista); }}));
  bool dette_tutte = false;
  std::thread lavoratore([&] {
    (void)guscio.mostra("principale");
    if (viste.wait_for_count(1)) {
      guscio.nascondi("principale");
      guscio.nascondi("principale");
      (void)guscio.mostra("principale");
      dette_tutte = viste.wait_for_count(3);
    }
    guscio.esci(0);
  });
  EXPECT_EQ(guscio.esegui(), 0);
  lavoratore.join();
  EXPECT_TRUE(dette_tutte);
  std::lock_guard lock(viste.mutex);
  EXPECT_EQ(viste.dette, (std::vector<bool>{true, false, true}));
}

// The drop of one file as a drag source hands it over: GTK makes selection data only for a
// transfer, here from a selection this process owns.
GtkSelectionData* dropped_file(const char* uri) {
  GtkClipboard* appunti = gtk_clipboard_get(gdk_atom_intern_static_string("MORVANE_TRASCINATO"));
  static const GtkTargetEntry voce{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_clipboard_set_with_data(
      appunti, &voce, 1,
      [](GtkClipboard*, GtkSelectionData* dati, guint, gpointer indirizzo) {
        const char* indirizzi[] = {static_cast<const char*>(indirizzo), nullptr};
        gtk_selection_data_set_uris(dati, const_cast<gchar**>(indirizzi));
      },
      nullptr, const_cast<char*>(uri));
  return gtk_clipboard_wait_for_contents(appunti, gdk_atom_intern_static_string("text/uri-list"));
}

TEST(GuscioWebKit, OnlyADragFromAnotherProgramTellsOfFiles) {
  setenv("NO_AT_BRIDGE", "1", 1);
  using Detto = std::pair<bool, std::vector<std::string>>;
  std::vector<Detto> detti;
  auto shell = new_webkit_shell({}, [](RichiestaDellaPagina) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  ASSERT_TRUE((*shell)->crea_finestra(
      {.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)},
      {.trascinamento = [&detti](bool sopra, std::vector<std::string> lasciati) {
        detti.emplace_back(sopra, std::move(lasciati));
      }}));
  auto* finestra = toplevel_titled(kTitolo);
  ASSERT_NE(finestra, nullptr);
  GtkWidget* vista = gtk_bin_get_child(GTK_BIN(finestra));
  // Connected after the shell's: the view's own handling, which would act on these drags, never
  // runs.
  g_signal_connect(vista, "drag-motion", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, gint, gint, guint) -> gboolean {
                     g_signal_stop_emission_by_name(w, "drag-motion");
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(vista, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint) {
                     g_signal_stop_emission_by_name(w, "drag-leave");
                   }),
                   nullptr);
  g_signal_connect(vista, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint) {
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                   }),
                   nullptr);

  GtkWidget* sorgente = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(sorgente);
  GtkTargetList* bersagli = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(bersagli, 0);
  GList* atomi = g_list_append(nullptr, GDK_ATOM_TO_POINTER(gdk_atom_intern_static_string("text/uri-list")));
  GtkSelectionData* dati = dropped_file("file:///tmp/foto.png");
  ASSERT_NE(dati, nullptr);
  const std::vector<Detto> da_fuori{{true, {}}, {false, {}}, {true, {}}, {false, {"/tmp/foto.png"}}};
  const struct {
    const char* caso;
    bool da_qui;
    std::vector<Detto> attesi;
  } casi[] = {
      // GTK knows no widget of ours behind a drag it did not start.
      {"files from another program", false, da_fuori},
      // Say a picture dragged off the page and let go on it.
      {"a drag that one of our widgets started", true, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    detti.clear();
    GdkDragContext* contesto =
        c.da_qui ? gtk_drag_begin_with_coordinates(sorgente, bersagli, GDK_ACTION_COPY, 1, nullptr, -1, -1)
                 : gdk_drag_begin(gtk_widget_get_window(sorgente), atomi);
    ASSERT_NE(contesto, nullptr);
    ASSERT_EQ(gtk_drag_get_source_widget(contesto) != nullptr, c.da_qui);
    gboolean gestito = FALSE;
    const guint ora = GDK_CURRENT_TIME;
    // Over the window and off it, then over it again and let go.
    g_signal_emit_by_name(vista, "drag-motion", contesto, 10, 10, ora, &gestito);
    g_signal_emit_by_name(vista, "drag-leave", contesto, ora);
    g_signal_emit_by_name(vista, "drag-motion", contesto, 10, 10, ora, &gestito);
    g_signal_emit_by_name(vista, "drag-data-received", contesto, 10, 10, dati, 0U, ora);
    EXPECT_EQ(detti, c.attesi);
    if (c.da_qui) {
      gtk_drag_cancel(contesto);
    } else {
      gdk_drag_abort(contesto, GDK_CURRENT_TIME);
      g_object_unref(contesto);
    }
  }
  gtk_selection_data_free(dati);
  g_list_free(atomi);
  gtk_target_list_unref(bersagli);
  gtk_widget_destroy(sorgente);
}

}  // namespace
}  // namespace qv::desktop::guscio
