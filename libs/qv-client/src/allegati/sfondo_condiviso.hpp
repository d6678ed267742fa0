#pragma once
// The picture of a wallpaper that the other person shared, fetched in the background the first
// time the conversation is shown: one download per conversation at a time, and a failure that
// may pass leaves it to be fetched at the next showing.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/allegati.hpp"
#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::client {

struct Engine;

inline constexpr std::uint64_t kSfondoScaricatoMassimo = 3'145'728;

// `conversazione`: the other person's address text.
[[nodiscard]] boost::asio::awaitable<void> download_shared_wallpaper(std::shared_ptr<Engine> engine,
                                                                     std::string conversazione,
                                                                     SfondoDaScaricare sfondo);

}  // namespace qv::client
