#pragma once
// The wallpaper that applies to a chat, as the interface reads it: a photo named by its
// media handle, kept under the scope exactly as the interface wrote it.

#include <optional>
#include <string>
#include <string_view>

#include "qv/varco/guaio.hpp"
#include "qv/varco/viste_impostazioni.hpp"

namespace qv::client {
class Client;
}

namespace qv::desktop {

struct RegistroMedia;

// A "group:" prefix names the group by the id after it; absent or empty, the default.
std::optional<std::string_view> wallpaper_chat(const std::optional<std::string>& chi);

varco::Esito<varco::SfondoView> read_wallpaper_view(client::Client& client, RegistroMedia& registro,
                                                    const std::optional<std::string>& chi);

}  // namespace qv::desktop
