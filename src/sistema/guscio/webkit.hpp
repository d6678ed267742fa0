#pragma once
// The shell on WebKitGTK: one GTK window per label, the application's pages on the scheme
// "morvane", the command channel as a script message handler.

#include <filesystem>
#include <memory>

#include "sistema/appunti.hpp"
#include "sistema/guscio/guscio.hpp"
#include "sistema/link_esterni.hpp"

namespace qv::desktop::guscio {

struct OpzioniWebKit {
  // The window's view is made for the WebDriver service, which takes it over.
  bool automazione = false;
  // The name the WebDriver service matches as the browser's.
  std::string nome_applicazione = "morvane-desktop";
  // The media scheme "morvane-media": none leaves it unregistered.
  GestoreSchemaAsincrono media{};
};

// Initialises GTK on the calling thread, which becomes the UI thread. Fails when no display
// can be opened.
[[nodiscard]] std::expected<std::unique_ptr<Guscio>, std::string> new_webkit_shell(OpzioniWebKit opzioni,
                                                                                   GestoreComandi gestore,
                                                                                   PermessoDelComando permesso);

// The link question as a GTK message box on the UI thread, No as the default answer.
DomandaLink gtk_link_question();

// The clipboard owned by the shell's main window; none before that window exists.
std::shared_ptr<Appunti> main_window_clipboard(Guscio& shell);

}  // namespace qv::desktop::guscio
