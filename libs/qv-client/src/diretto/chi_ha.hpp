#pragma once
// The holder's answer to a contact's offer of a direct file channel.

#include "qv/client/diretto/file_diretti.hpp"

namespace qv::client {

// Answers and starts serving, or drops the offer: direct files off or direct traffic barred,
// a sender that is no live contact, an attachment we did not send it or do not hold whole, an
// expired one, a description we do not take, or a serve the quota refuses.
void answer_direct_file_offer(Engine& engine, const protocol::IdentityAddress& sender, const Uuid& sender_device,
                              const protocol::FileDiretto& offerta);

}  // namespace qv::client
