#include "sistema/appunti_gtk.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <future>

#include "qv/crypto/secret.hpp"

namespace qv::desktop {

// Touched only on GTK's thread.
struct AppuntiGtk::Stato {
  struct Copia {
    std::shared_ptr<Stato> stato;
    std::string testo;
  };
  // Moves on with every copy and with every loss of the clipboard to another program.
  std::uint32_t numero = 0;
  Copia* corrente = nullptr;  // the copy the clipboard holds, while it is ours
};

namespace {

constexpr std::string_view kSegretoTarget = "x-kde-passwordManagerHint";
constexpr std::string_view kSegreto = "secret";
enum : guint { kInfoSegreto = 1, kInfoTesto = 2 };

using Copia = AppuntiGtk::Stato::Copia;

// GTK is used from its own thread only: the work runs there and the caller waits for it.
void on_gtk_thread(const std::function<void()>& lavoro) {
  if (g_main_context_is_owner(g_main_context_default())) {
    lavoro();
    return;
  }
  struct Invio {
    const std::function<void()>* lavoro;
    std::promise<void> fatto;
  } invio{&lavoro, {}};
  auto fatto = invio.fatto.get_future();
  GSource* sorgente = g_idle_source_new();
  g_source_set_callback(
      sorgente,
      [](gpointer dati) -> gboolean {
        auto* i = static_cast<Invio*>(dati);
        (*i->lavoro)();
        i->fatto.set_value();
        return G_SOURCE_REMOVE;
      },
      &invio, nullptr);
  g_source_attach(sorgente, nullptr);
  g_source_unref(sorgente);
  fatto.wait();
}

void give_copy(GtkClipboard*, GtkSelectionData* dati, guint info, gpointer copia) {
  if (info == kInfoSegreto) {
    gtk_selection_data_set(dati, gtk_selection_data_get_target(dati), 8, reinterpret_cast<const guchar*>(kSegreto.data()),
                           static_cast<gint>(kSegreto.size()));
    return;
  }
  const auto& testo = static_cast<Copia*>(copia)->testo;
  gtk_selection_data_set_text(dati, testo.data(), static_cast<gint>(testo.size()));
}

// The clipboard let go of the copy: replaced by ours, taken by another program, or emptied.
void forget_copy(GtkClipboard*, gpointer dati) {
  auto* copia = static_cast<Copia*>(dati);
  if (copia->stato->corrente == copia) {
    copia->stato->corrente = nullptr;
    ++copia->stato->numero;
  }
  secure_wipe(copia->testo.data(), copia->testo.size());
  delete copia;
}

// The clipboard of the window's display; without a window, of the default display.
GtkClipboard* clipboard_of(GtkWidget* finestra) {
  return finestra ? gtk_widget_get_clipboard(finestra, GDK_SELECTION_CLIPBOARD) : gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Asked of the X server itself, not of what GTK last heard. GDK wraps another program's
// window it has heard of as a foreign one.
bool owned_by_us(GtkWidget* finestra) {
  GdkDisplay* display = finestra ? gtk_widget_get_display(finestra) : gdk_display_get_default();
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  return owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

// UTF-16 units of UTF-8 text, stopping once past the limit.
bool fits_in_utf16_units(const char* testo, std::size_t massimo) {
  std::size_t units = 0;
  for (const char* p = testo; *p != '\0'; p = g_utf8_next_char(p)) {
    units += g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
    if (units > massimo) return false;
  }
  return true;
}

}  // namespace

AppuntiGtk::AppuntiGtk(GtkWidget* finestra) : finestra_(finestra), stato_(std::make_shared<Stato>()) {}

AppuntiGtk::~AppuntiGtk() = default;

std::expected<std::uint32_t, std::string> AppuntiGtk::copy_text_to_clipboard(std::string_view testo) {
  if (finestra_ == nullptr) return std::unexpected("nessuna finestra proprietaria degli appunti: la copia non parte");
  std::expected<std::uint32_t, std::string> esito = std::unexpected(std::string());
  on_gtk_thread([&] {
    // Bytes that are not UTF-8 go as U+FFFD, as they would in UTF-16.
    gchar* valido = g_utf8_make_valid(testo.data(), static_cast<gssize>(testo.size()));
    auto* copia = new Copia{stato_, valido};
    secure_wipe(valido, std::strlen(valido));
    g_free(valido);

    GtkTargetList* elenco = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(elenco, gdk_atom_intern_static_string(kSegretoTarget.data()), 0, kInfoSegreto);
    gtk_target_list_add_text_targets(elenco, kInfoTesto);
    gint quanti = 0;
    GtkTargetEntry* tabella = gtk_target_table_new_from_list(elenco, &quanti);
    GtkClipboard* clipboard = clipboard_of(finestra_);
    bool preso = gtk_clipboard_set_with_data(clipboard, tabella, static_cast<guint>(quanti), give_copy, forget_copy, copia);
    gtk_target_table_free(tabella, quanti);
    gtk_target_list_unref(elenco);
    if (!preso || !owned_by_us(finestra_)) {
      if (preso) gtk_clipboard_clear(clipboard);
      else forget_copy(clipboard, copia);
      esito = std::unexpected("gtk_clipboard_set_with_data: gli appunti non sono passati a questo programma");
      return;
    }
    stato_->corrente = copia;
    esito = ++stato_->numero;
  });
  return esito;
}

std::expected<TestoDegliAppunti, std::string> AppuntiGtk::read_clipboard_text(std::size_t massimo) {
  TestoDegliAppunti letto;
  on_gtk_thread([&] {
    gchar* testo = gtk_clipboard_wait_for_text(clipboard_of(finestra_));
    if (testo == nullptr) return;
    if (fits_in_utf16_units(testo, massimo)) letto.testo = testo;
    letto.numero = stato_->numero;
    secure_wipe(testo, std::strlen(testo));
    g_free(testo);
  });
  return letto;
}

std::expected<bool, std::string> AppuntiGtk::clear_clipboard_if_unchanged(std::uint32_t numero) {
  bool svuotati = false;
  on_gtk_thread([&] {
    if (stato_->corrente == nullptr || stato_->numero != numero || !owned_by_us(finestra_)) return;
    gtk_clipboard_clear(clipboard_of(finestra_));
    svuotati = true;
  });
  return svuotati;
}

}  // namespace qv::desktop
