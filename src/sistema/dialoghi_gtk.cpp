#include "sistema/dialoghi_gtk.hpp"

#include <future>

#include <gtk/gtk.h>

namespace qv::desktop {
namespace {

struct Domanda {
  GtkFileChooserAction azione;
  std::string proposto;
  std::promise<PercorsoDelDialogo> risposta;
};

std::filesystem::path chosen_path(GtkFileChooser* scelta, const std::string& proposto) {
  gchar* nome = gtk_file_chooser_get_filename(scelta);
  std::filesystem::path percorso = nome != nullptr ? nome : "";
  g_free(nome);
  if (!proposto.empty() && !percorso.filename().string().contains('.')) {
    if (auto estensione = default_extension(proposto)) percorso += "." + *estensione;
  }
  return percorso;
}

gboolean run_dialog(gpointer dati) {
  auto* domanda = static_cast<Domanda*>(dati);
  const bool salva = domanda->azione == GTK_FILE_CHOOSER_ACTION_SAVE;
  // The buttons in the program's words, not in the system's language.
  auto* dialogo = gtk_file_chooser_native_new(salva ? "Salva" : "Scegli un file", nullptr, domanda->azione,
                                              salva ? "_Salva" : "_Apri", "_Annulla");
  auto* scelta = GTK_FILE_CHOOSER(dialogo);
  gtk_file_chooser_set_local_only(scelta, TRUE);
  gtk_file_chooser_set_select_multiple(scelta, FALSE);
  if (salva) {
    gtk_file_chooser_set_do_overwrite_confirmation(scelta, FALSE);
    gtk_file_chooser_set_current_name(scelta, domanda->proposto.c_str());
  }
  const auto esito = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialogo));
  if (esito == GTK_RESPONSE_ACCEPT) {
    domanda->risposta.set_value(chosen_path(scelta, salva ? domanda->proposto : std::string()));
  } else {
    domanda->risposta.set_value(std::optional<std::filesystem::path>{});
  }
  g_object_unref(dialogo);
  return G_SOURCE_REMOVE;
}

PercorsoDelDialogo ask(GtkFileChooserAction azione, std::string proposto) {
  Domanda domanda{azione, std::move(proposto), {}};
  auto futuro = domanda.risposta.get_future();
  g_main_context_invoke(nullptr, &run_dialog, &domanda);
  return futuro.get();
}

}  // namespace

PercorsoDelDialogo DialoghiGtk::pick_file_to_open() { return ask(GTK_FILE_CHOOSER_ACTION_OPEN, {}); }

PercorsoDelDialogo DialoghiGtk::pick_file_to_save(std::string_view nome_proposto) {
  return ask(GTK_FILE_CHOOSER_ACTION_SAVE, std::string(nome_proposto));
}

}  // namespace qv::desktop
