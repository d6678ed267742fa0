/*
 * Judges addresses and copied texts by exact comparison of their parts, and builds the quoted
 * command line that starts the program at login. The functions keep no state and refuse whatever
 * does not fit.
 */
#include "lib/origini.hpp"

#include <algorithm>

#include "qv/regole/testo/caratteri.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::desktop {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_own_origin(const UrlAnalizzato& url, std::string_view schema_del_guscio) {
  if (url.port || !url.host) return false;
  if (url.scheme == schema_del_guscio && *url.host == "localhost") return true;
  // With the scheme "app" the host must be exactly "app.localhost"; a longer name ending in it
  // does not match.
  return (url.scheme == "https" || url.scheme == "http") && *url.host == std::string(schema_del_guscio) + ".localhost";
}

std::optional<std::string> external_link_text(const UrlAnalizzato& url) {
  if (url.scheme != "https" || !url.host || url.host->empty()) return std::nullopt;
  if (!url.username.empty() || url.password) return std::nullopt;
  return url.testo;
}

bool is_link_code_text(std::string_view testo) {
  const auto t = regole::trim_white_space(testo);
  // The prefix and colon fill 8 bytes, so a ninth must exist; this also keeps the reads of t[0] to
  // t[8] in range.
  if (t.size() <= 8 || (static_cast<unsigned char>(t[8]) & 0xc0) == 0x80) return false;
  constexpr std::string_view kPrefisso = "qvlink2";
  for (std::size_t i = 0; i < kPrefisso.size(); ++i) {
    if (lower(t[i]) != kPrefisso[i]) return false;
  }
  if (t[7] != ':') return false;
  return std::all_of(t.begin() + 8, t.end(), is_hex);
}

std::string autostart_command_line(const std::filesystem::path& programma) {
  auto percorso = protocol::utf8_lossy(as_bytes(programma.string()));
  // A quote inside the path would close the quoted argument early.
  std::erase(percorso, '"');
  return "\"" + percorso + "\" --avvio";
}

}  // namespace qv::desktop
