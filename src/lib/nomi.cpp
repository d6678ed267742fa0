/*
 * Names a chat by trying candidates in turn and taking the first that holds; shown_name starts
 * from chosen_name, whose empty string means no usable name.
 */
#include "lib/nomi.hpp"

#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {

namespace {

std::string_view name_without_blanks(const std::optional<std::string>& nome) {
  return nome ? regole::trim_white_space(*nome) : std::string_view();
}

}  // namespace

std::string chosen_name(const qv::client::ConversationSummary& c) {
  if (const auto soprannome = name_without_blanks(c.soprannome); !soprannome.empty()) return std::string(soprannome);
  const auto suo = name_without_blanks(c.nome_mostrato);
  if (suo.empty()) return {};
  return regole::with_cut_mark(suo, c.nome_tagliato);
}

std::string shown_name(const qv::client::ConversationSummary& c) {
  if (auto scelto = chosen_name(c); !scelto.empty()) return scelto;
  // A placeholder user name is passed over like an empty one, leaving impronta, which is returned
  // unchecked and may be empty.
  if (!c.chiave_invio.empty() && !regole::placeholder_tag_of_username(c.chiave_invio)) return c.chiave_invio;
  return c.impronta;
}

}  // namespace qv::desktop
