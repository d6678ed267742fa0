// The WebKitGTK shell in a real window (under xvfb-run): what other threads ask of a window is
// done on the UI thread, which alone may touch GTK, and the window tells when it comes into view
// and leaves it.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "sistema/guscio/webkit.hpp"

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
  auto shell = new_webkit_shell({}, [](Invocazione) {}, {});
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

TEST(GuscioWebKit, TheWindowTellsEachTimeItIsShownOrHidden) {
  setenv("NO_AT_BRIDGE", "1", 1);
  // Outlives the shell, whose windows hide as they go.
  std::vector<bool> viste;
  auto shell = new_webkit_shell({}, [](Invocazione) {}, {});
  ASSERT_TRUE(shell) << shell.error();
  auto& guscio = **shell;
  ASSERT_TRUE(guscio.crea_finestra({.etichetta = "principale", .pagina = "/index.html", .titolo = std::string(kTitolo)},
                                   {.vista = [&viste](bool in_vista) { viste.push_back(in_vista); }}));
  std::thread lavoratore([&] {
    (void)guscio.mostra("principale");
    guscio.nascondi("principale");
    guscio.nascondi("principale");
    (void)guscio.mostra("principale");
    guscio.esci(0);
  });
  EXPECT_EQ(guscio.esegui(), 0);
  lavoratore.join();
  EXPECT_EQ(viste, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace qv::desktop::guscio
