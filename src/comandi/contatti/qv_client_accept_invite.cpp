/*
 * Accepts an invite that comes either from a pasted text or from the one set aside for a peer, and
 * replies with the address of the new peer. The text is chosen inside the client body, so the
 * invite set aside is touched only once that body runs.
 */
#include "comandi/corpo.hpp"
#include "comandi/invito_incollato.hpp"
#include "comandi/invito_messo_da_parte.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

namespace qv::desktop::comandi {
namespace {

constexpr std::string_view kNessunInvitoDaParte = "nessun invito messo da parte";

// A pasted text wins over the invite set aside, which goes either way.
std::expected<SecretString, protocol::json::Value> invite_text_to_accept(const argomenti::qv_client_accept_invite& a) {
  // A missing peer takes this branch too: with neither text nor peer the invite set aside is
  // forgotten and the error returned.
  if (a.testo || !a.peer) {
    // Dropped before the pasted text is read, so a text that cannot be read does not bring it
    // back.
    forget_invito_messo_da_parte();
    if (!a.testo) return std::unexpected(error_reply(kNessunInvitoDaParte));
    auto testo = extract_invite_text(*a.testo);
    if (!testo) return std::unexpected(guaio_reply(guaio_from_client_error(testo.error())));
    return SecretString(*testo);
  }
  auto messo = take_invito_messo_da_parte(*a.peer, a.nucleo.piattaforma.orologio->adesso());
  if (!messo) return std::unexpected(error_reply(kNessunInvitoDaParte));
  return std::move(*messo);
}

}  // namespace

protocol::json::Value qv_client_accept_invite(const Contesto&, argomenti::qv_client_accept_invite a) {
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto testo = invite_text_to_accept(a);
    // The error is already a complete reply and is returned as it is.
    if (!testo) return std::move(testo).error();
    auto peer = qv::client::accept_invite(client, *testo, a.nucleo.piattaforma.orologio->unix_ms(), 0);
    if (!peer) return guaio_reply(guaio_from_client_error(peer.error()));
    return ok_object(varco::Oggetto().text("peer", *peer));
  });
}

}  // namespace qv::desktop::comandi
