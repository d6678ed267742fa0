#pragma once
// The holder's answer to a contact's offer of a direct file channel.

#include "qv/client/diretto/file_diretti.hpp"

namespace qv::client {

// Answers and starts serving, or drops the offer: direct files off or direct traffic barred,
// a sender that is no live contact, one whose offer passed less than the offer interval ago, a
// paused chat, an attachment we did not send it, sent three days ago or more, of at most a
// mebibyte, expired or not held whole, a description we do not take, a serve the quota refuses,
// or one that does not fit beside the exchanges served now (four, or one with this peer). Every
// drop is silent: the saver hears nothing and leaves the file to the service once its wait for an
// answer is over.
void answer_direct_file_offer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                              const protocol::FileDiretto& offerta);

}  // namespace qv::client
