/*
 * Tells whether an invite, pasted or dictated, leads to a severed contact and whether that contact
 * can be recovered. The argument is first narrowed to the digits or link inside it, then the
 * facade looks it up, and the reply is an object describing the match.
 */
#include "comandi/corpo.hpp"
#include "comandi/invito_incollato.hpp"
#include "comandi/invito_messo_da_parte.hpp"
#include "comandi/recisi_vista.hpp"
#include "comandi/tabella.hpp"
#include "lib/link_di_gruppo.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/recisi.hpp"
#include "qv/regole/testo/incolla.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::size_t kMaxCifreDelReciso = 96;

// Dictated digits as typed, a group link, or a personal invite.
std::expected<std::string, qv::client::ClientError> text_to_check(std::string_view testo) {
  // The size limit is tested first, so a text of 97 bytes or more skips the digit test and goes on
  // to the link searches.
  if (testo.size() <= kMaxCifreDelReciso && regole::is_dictated_code(testo)) return std::string(testo);
  if (auto gruppo = find_group_link_in_text(testo)) return std::move(*gruppo);
  return extract_invite_text(testo);
}

}  // namespace

// Only an invite that typed digits opened is set aside: a pasted one the interface still holds.
protocol::json::Value qv_client_reciso_dell_invito(const Contesto&, argomenti::qv_client_reciso_dell_invito a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto testo = text_to_check(a.testo);
    if (!testo) return guaio_reply(guaio_from_client_error(testo.error()));
    auto reciso = qv::client::invite_severed_contact(client, *testo);
    if (!reciso) return guaio_reply(guaio_from_client_error(reciso.error()));
    // No severed contact behind the invite is a success with an empty value, not an error.
    if (!*reciso) return ok_reply(protocol::json::Value{});
    const auto& r = **reciso;
    // The invite is kept under its peer with the current time; da_parte in the reply is true
    // exactly when this step ran.
    if (r.invito_del_codice) set_invito_messo_da_parte(r.peer, *r.invito_del_codice, a.nucleo.piattaforma.orologio->adesso());
    return ok_object(varco::Oggetto()
                         .text("peer", r.peer)
                         .flag("recuperabile", r.contatto.has_value())
                         .put("contatto", r.contatto ? severed_contact_view(*r.contatto) : protocol::json::Value{})
                         .flag("da_parte", r.invito_del_codice.has_value()));
  });
}

}  // namespace qv::desktop::comandi
