// The kinds that change the state of a conversation, or tell how it is read.

#include "message_body_forms.hpp"

namespace qv::protocol::test {

template void check_kind<kind_index<MessageBody::StatoConversazione>>();
template void check_kind<kind_index<MessageBody::ChiaveAccesso>>();
template void check_kind<kind_index<MessageBody::Timer>>();
template void check_kind<kind_index<MessageBody::NienteSchermate>>();
template void check_kind<kind_index<MessageBody::SchermataFatta>>();
template void check_kind<kind_index<MessageBody::Pausa>>();
template void check_kind<kind_index<MessageBody::Visione>>();
template void check_kind<kind_index<MessageBody::Sfondo>>();
template void check_kind<kind_index<MessageBody::Receipt>>();
template void check_kind<kind_index<MessageBody::Typing>>();

}  // namespace qv::protocol::test
