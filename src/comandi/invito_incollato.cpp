/*
 * Reads an invite out of pasted text and builds the preview of a parsed one. Extraction narrows
 * step by step, from size to kind of text, shared link and prefix, and gives back the canonical
 * text or an error code. The preview shows the sender's name under one of two keys, depending on
 * whether the name is reserved.
 */
#include "lib/testo.hpp"
#include "comandi/invito_incollato.hpp"

#include <algorithm>

#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {
namespace {

using qv::client::Codice;

// The app's scheme, or our site's invite or group path.
bool looks_like_app_link(std::string_view testo) {
  // The match may fall anywhere in the text and ignores case.
  const auto minuscolo = regole::ascii_lower(testo);
  const std::string sito = regole::ascii_lower(regole::kOwnWebHost);
  return minuscolo.find(protocol::kAppScheme) != std::string::npos || minuscolo.find(sito + "/i") != std::string::npos ||
         minuscolo.find(sito + "/g") != std::string::npos;
}


}  // namespace

std::expected<std::string, qv::client::ClientError> extract_invite_text(std::string_view testo) {
  const auto non_valido = std::unexpected(qv::client::errore<Codice::link_non_valido>());
  // The size limit comes first, so longer text is never classified or parsed.
  if (testo.size() > kMaxInvitoIncollato) return non_valido;
  if (regole::classify_pasted_text(testo) != regole::PastedTextKind::Link) return non_valido;
  auto canonico = protocol::parse_shared_link(testo);
  if (!canonico) {
    // A link that fails to parse but is recognisably ours is reported as incomplete, so the user
    // can tell a cut link from unrelated text.
    if (looks_like_app_link(testo)) return std::unexpected(qv::client::errore<Codice::link_invito_incompleto>());
    return non_valido;
  }
  // Only the comparison is in lower case; the text returned keeps its own case.
  const auto prefisso = regole::ascii_lower(std::string_view(*canonico).substr(0, 4));
  if ((prefisso != "qv1:" && prefisso != "qv2:" && prefisso != "qv3:") || !printable_ascii(*canonico)) return non_valido;
  return std::move(*canonico);
}

varco::Oggetto invite_preview(const protocol::Invite& invito) {
  auto nome = regole::clean_visible_text(invito.display_name);
  // The raw name is tested, the cleaned one is shown. At most one of the two name fields is
  // filled.
  const bool istituzionale = protocol::is_reserved_username(invito.display_name);
  varco::Oggetto vista;
  vista.text("impronta", protocol::placeholder_tag_for_address(invito.address))
      .text_or_null("nome", istituzionale ? std::nullopt : nome)
      .text_or_null("nome_istituzionale", istituzionale ? nome : std::nullopt)
      .u64("scade_ms", invito.expires_at_ms);
  return vista;
}

}  // namespace qv::desktop
