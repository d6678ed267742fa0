/*
 * Takes out of the process environment the variables that is_webview_variable picks, by prefix or
 * by exact name, and returns their names so that the caller can report them.
 */
#include "sistema/ambiente.hpp"

// `environ`, as the C library declares it: a batch may include it again.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace qv::desktop {

bool is_webview_variable(std::string_view nome, bool automazione) {
  // Must come before the prefixes, since "WEBKIT_" would match this name too.
  if (automazione && nome == "WEBKIT_INSPECTOR_SERVER") return false;
  constexpr auto kPrefissi = std::to_array<std::string_view>({"WEBKIT_", "JSC_", "__JSC_"});
  for (const auto prefisso : kPrefissi) {
    if (nome.starts_with(prefisso)) return true;
  }
  constexpr auto kNomi = std::to_array<std::string_view>({"GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GIO_EXTRA_MODULES"});
  for (const auto n : kNomi) {
    if (nome == n) return true;
  }
  return false;
}

std::expected<std::vector<std::string>, std::string> clean_environment(bool automazione) {
  std::vector<std::string> nomi;
  // The names are copied first and removed afterwards: unsetenv moves the entries of `environ`, so
  // removing during this walk would skip some.
  for (char** voce = environ; voce != nullptr && *voce != nullptr; ++voce) {
    const std::string_view testo = *voce;
    const std::string_view nome = testo.substr(0, testo.find('='));
    if (is_webview_variable(nome, automazione)) nomi.emplace_back(nome);
  }
  for (const auto& nome : nomi) {
    // A failure stops here, and the names before it stay removed. A name listed twice does no
    // harm, as unsetting an absent variable succeeds.
    if (unsetenv(nome.c_str()) != 0) return std::unexpected("unsetenv " + nome + ": " + std::strerror(errno));
  }
  return nomi;
}

}  // namespace qv::desktop
