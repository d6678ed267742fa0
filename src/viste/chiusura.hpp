#pragma once
// Whether a one-to-one chat's content may be shown: a hidden or locked chat, or one whose
// discretion cannot be read, stays closed unless it was unlocked in the last 300 seconds.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "qv/varco/guaio.hpp"
#include "viste/sblocchi.hpp"

namespace qv::client {
class Client;
class ClientError;
}  // namespace qv::client

namespace qv::protocol {
struct Discrezione;
}

namespace qv::desktop {

inline constexpr std::string_view kChatBloccata = "questa chat e' bloccata: si apre con la passphrase di questo PC";

// 0 open, 1 hidden or locked, 2 the discretion could not be read (the error is dropped).
std::uint8_t chat_is_locked(const std::expected<protocol::Discrezione, client::ClientError>& discrezione);

// The chat is the peer text exactly as the interface passed it.
bool chat_is_closed(qv::client::Client& client, const Sblocchi& sblocchi, std::string_view chat);

// The refusal of a closed chat: its text alone.
std::expected<void, varco::Guaio> locked_chat_gate(qv::client::Client& client, const Sblocchi& sblocchi,
                                                   std::string_view chat);

// One answer per chat for the length of one call that shows many chats' items.
class ChiusureDellaChiamata {
 public:
  ChiusureDellaChiamata(qv::client::Client& client, const Sblocchi& sblocchi) : client_(client), sblocchi_(sblocchi) {}
  bool chiusa(std::string_view chat);

 private:
  qv::client::Client& client_;
  const Sblocchi& sblocchi_;
  std::map<std::string, bool, std::less<>> risposte_;
};

}  // namespace qv::desktop
