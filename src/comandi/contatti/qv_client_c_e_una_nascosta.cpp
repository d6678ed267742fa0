#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "custodia/file_di_custodia.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::size_t kMaxCercato = 200;

// At most 200 characters, one of them neither blank, invisible nor a mark.
bool searchable(std::string_view cercato) {
  std::size_t caratteri = 0;
  bool qualcosa = false;
  for (std::size_t i = 0; i < cercato.size(); ++caratteri) {
    const char32_t c = regole::next_code_point(cercato, i);
    qualcosa = qualcosa || !(regole::is_white_space(c) || regole::is_format(c) || regole::is_mark(c) || c == 0x200B);
  }
  return caratteri <= kMaxCercato && qualcosa;
}

}  // namespace

// The hidden chats are matched only behind the passphrase, so this answer must not depend on
// them: any searchable name may be a hidden chat's exactly when this PC has a passphrase.
protocol::json::Value qv_client_c_e_una_nascosta(const Contesto&, argomenti::qv_client_c_e_una_nascosta a) {
  return with_client(a.nucleo, [&](qv::client::Client&) {
    return ok_reply(protocol::json::Value{searchable(a.cercato) && store_key_has_passphrase(a.nucleo.percorsi)});
  });
}

}  // namespace qv::desktop::comandi
