#pragma once
// A sender's view of the transparency log, as its message carries it, against our checkpoint.
// A sender's size and root are signed by nobody: a disagreement they alone show is told and
// blocks sending to that sender only. Every send stops only when a head an auditor signed
// cannot be consistent with our checkpoint, since no single contact can forge that.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope_sealing.hpp"
#include "qv/trasporto/trasparenza/bundle.hpp"

namespace qv::client {

struct Engine;

[[nodiscard]] boost::asio::awaitable<void> compare_gossip(Engine& engine, protocol::IdentityAddress sender,
                                                          std::string label, protocol::KtGossip gossip);

// Stores the alarm that stops every send (the first one stays) and queues `kt_split_view`.
void raise_kt_alarm(Engine& engine, const ClientError& error);
// Stores the alarm that stops sending to that sender and queues `kt_split_view`.
void raise_sender_kt_alarm(Engine& engine, const protocol::IdentityAddress& sender, const ClientError& error);

void count_gossip_failure(Engine& engine, const std::string& label);
void reset_gossip_failures(Engine& engine, const std::string& label);

// Whether a head that a configured auditor signed, as the service serves them now, cannot be
// consistent with the checkpoint. A head or a proof the service does not serve proves nothing.
[[nodiscard]] boost::asio::awaitable<bool> signed_heads_contradict(Engine& engine, trasporto::CheckpointKt checkpoint);

}  // namespace qv::client
