#pragma once
// Addresses seen by the shell: the application's own origin, and the web links the user may
// be asked to open in the browser.

#include <expected>
#include <string>
#include <string_view>

namespace qv::desktop::guscio {

// morvane://localhost, with any path, and nothing else: no port, no user, no other host.
bool is_own_origin(std::string_view indirizzo);
// Of the application's own origin with exactly that path ("/schermo.html"), whatever its query or
// fragment: the one page a window that only tells something may show.
bool solo_pagina_propria(std::string_view indirizzo, std::string_view pagina);

// Why a link is not opened, as the page is told it: "non_https" (another scheme, or spaces and
// control characters), "senza_host", "con_utente" (a user name or password before the host),
// "nascosti" (bidirectional or invisible characters, raw or percent-encoded, that would make it
// read as another).
using MotivoDelLink = std::string_view;

// The address when it is an https address with a host, without user name or password, and
// without hidden characters; otherwise why not.
std::expected<std::string, MotivoDelLink> https_link_text(std::string_view indirizzo);

}  // namespace qv::desktop::guscio
