// The kinds a conversation shows, the ones that carry another body among them.

#include "message_body_forms.hpp"

namespace qv::protocol::test {

// Naming the kind by type keeps each line right if the alternatives of MessageBody::value change
// order. A kind belongs in one group only, since a program may hold just one explicit
// instantiation definition of the same specialization.
template void check_kind<kind_index<MessageBody::Text>>();
template void check_kind<kind_index<MessageBody::Attachment>>();
template void check_kind<kind_index<MessageBody::Reaction>>();
template void check_kind<kind_index<MessageBody::Edit>>();
template void check_kind<kind_index<MessageBody::Posizione>>();
template void check_kind<kind_index<MessageBody::Contatto>>();
template void check_kind<kind_index<MessageBody::Sticker>>();
template void check_kind<kind_index<MessageBody::Elimina>>();
template void check_kind<kind_index<MessageBody::Inoltrato>>();
template void check_kind<kind_index<MessageBody::DaUnAgente>>();
template void check_kind<kind_index<MessageBody::Sync>>();

}  // namespace qv::protocol::test
