#pragma once
// What the opening of a delivery hands to the one-to-one processing inside its transaction, and
// what comes back: the events, the gossip of the log and the work for after the commit. The
// processing decrypts with the stored session, records the envelope and acts on the body by
// kind.

#include <expected>
#include <memory>
#include <string>

#include "qv/client/ricezione.hpp"

namespace qv::client {

std::shared_ptr<ElaborazioneUnoAUno> one_to_one_processing();

// The name shown for a sender: its contact's username, else the placeholder of its address.
[[nodiscard]] std::expected<std::string, ClientError> sender_username(store::Store& store, const protocol::IdentityAddress& address);
std::string username_of(const std::optional<protocol::Contact>& contact, const protocol::IdentityAddress& address);
// An empty label when the name cannot be read.
GossipNotice gossip_notice(store::Store& store, const protocol::IdentityAddress& sender, const protocol::KtGossip& gossip);
// The body names the user among its mentions, byte for byte.
bool mentions_me(const protocol::IdentityAddress& own, const protocol::MessageBody& body);

}  // namespace qv::client
