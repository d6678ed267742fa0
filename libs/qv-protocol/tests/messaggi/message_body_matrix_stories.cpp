// The kinds of stories.

#include "message_body_forms.hpp"

namespace qv::protocol::test {

// Each explicit instantiation emits one kind's check in this file, so a kind joining the group
// needs its own line.
template void check_kind<kind_index<MessageBody::Storia>>();
template void check_kind<kind_index<MessageBody::StoriaRitirata>>();
template void check_kind<kind_index<MessageBody::StoriaVista>>();
template void check_kind<kind_index<MessageBody::StoriePropie>>();

}  // namespace qv::protocol::test
