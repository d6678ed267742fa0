#pragma once
// Which addresses are the shell's own content, which links may be opened outside the program,
// which copied texts are device-link codes, and the autostart entry's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

// A URL as the platform's parser gives it: the scheme in lower case, the host when there is one.
struct UrlAnalizzato {
  std::string scheme;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string username;
  std::optional<std::string> password;
  std::string testo;  // the whole serialisation
};

// The shell's custom scheme with the host "localhost", or http and https with the host
// "<scheme>.localhost"; never with a port. Path, query and fragment play no part.
bool is_own_origin(const UrlAnalizzato& url, std::string_view schema_del_guscio);
// An https link with a non-empty host and no user or password gives its text; nothing else does.
std::optional<std::string> external_link_text(const UrlAnalizzato& url);
// "qvlink2:" in any letter case and at least one hex digit, blanks around it ignored.
bool is_link_code_text(std::string_view testo);
// "\"<path without quotes>\" --avvio".
std::string autostart_command_line(const std::filesystem::path& programma);

}  // namespace qv::desktop
