#pragma once
// What both forwards check before the facade copies the message: the chat it comes from must be
// open (nothing leaves a closed chat); the engine refuses a request at either end and a name
// with no chat.

#include <string>
#include <string_view>

#include "comandi/corpo.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/crypto/expected.hpp"
#include "viste/chiusura.hpp"

namespace qv::desktop {

template <class Copia>
Esito<std::string> forward_checked(qv::client::Client& client, const Sblocchi& sblocchi, std::string_view from_peer,
                                   Copia&& copia) {
  QV_TRY_VOID(locked_chat_gate(client, sblocchi, from_peer));
  return dal_client(copia());
}

}  // namespace qv::desktop
