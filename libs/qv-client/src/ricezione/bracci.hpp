/*
 * Declares coroutines that each carry out one FollowUpAction alternative and report through one
 * shared awaitable type, so a caller can await them alike.
 */
#pragma once
// The arms of the dispatch that live in files of their own.

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "ricezione/seguito.hpp"

namespace qv::client {

struct Engine;

using EsitoDelBraccio = boost::asio::awaitable<std::expected<void, ClientError>>;

EsitoDelBraccio answer_photo_renewal_request(Engine& engine, protocol::IdentityAddress sender,
                                             FollowUpAction::FotoDaRinnovare a);
EsitoDelBraccio resend_kept_copies(Engine& engine, protocol::IdentityAddress sender, FollowUpAction::NonSiApre a);
EsitoDelBraccio answer_own_device(Engine& engine, FollowUpAction::QuestoDispositivo a);
EsitoDelBraccio collected_upload(Engine& engine, protocol::IdentityAddress sender, FollowUpAction::Ritirato a);
EsitoDelBraccio contact_from_sibling(Engine& engine, FollowUpAction::ContattoDaSync a);
// This action is taken by reference, where the others here take theirs by value: the coroutine
// frame holds only the reference, so the caller's object must outlive the await.
EsitoDelBraccio receive_history_archive(Engine& engine, protocol::IdentityAddress sender,
                                        const FollowUpAction::Cronologia& a);

}  // namespace qv::client
