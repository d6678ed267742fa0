/*
 * Prints the refusal first, so that it is out even where GTK finds no display, then blocks in a
 * message dialog until it is answered.
 */
#include "sistema/rifiuto_all_avvio.hpp"

#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>

namespace qv::desktop {

void tell_refusal_at_start(const std::string& riga) {
  std::fprintf(stderr, "%s\n", riga.c_str());
  std::fflush(stderr);
  if (gtk_init_check(nullptr, nullptr) == FALSE) return;
  std::string_view testo = riga;
  constexpr std::string_view kNomeDelProgramma = "morvane: ";
  if (testo.starts_with(kNomeDelProgramma)) testo.remove_prefix(kNomeDelProgramma.size());
  // The text goes in as an argument, so a percent sign in it stays plain; its length is given
  // because a string_view promises no terminator.
  auto* finestra = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%.*s",
                                          static_cast<int>(testo.size()), testo.data());
  gtk_window_set_title(GTK_WINDOW(finestra), "Morvane");
  gtk_dialog_add_button(GTK_DIALOG(finestra), "_Chiudi", GTK_RESPONSE_CLOSE);
  gtk_dialog_run(GTK_DIALOG(finestra));
  gtk_widget_destroy(finestra);
}

}  // namespace qv::desktop
