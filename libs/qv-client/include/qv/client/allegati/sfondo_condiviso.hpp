#pragma once
// The picture of a wallpaper that the other person shared, fetched in the background the first
// time the conversation is shown: one download per conversation at a time, and a failure that
// may pass leaves it to be fetched at the next showing.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {

struct Engine;

// A shared wallpaper whose picture has not arrived: which one it is, and where its picture is.
struct SfondoDaScaricare {
  protocol::AttachmentRef allegato;
  std::uint64_t versione = 0;
  std::string uid;
  bool operator==(const SfondoDaScaricare&) const = default;
};

inline constexpr std::uint64_t kSfondoScaricatoMassimo = 3'145'728;

// `conversazione`: the other person's address text.
[[nodiscard]] boost::asio::awaitable<void> download_shared_wallpaper(std::shared_ptr<Engine> engine,
                                                                     std::string conversazione,
                                                                     SfondoDaScaricare sfondo);
// Starts it on the client's runtime and returns at once; nothing without a runtime.
void spawn_shared_wallpaper_download(Engine& engine, std::string conversazione, SfondoDaScaricare sfondo);

}  // namespace qv::client
