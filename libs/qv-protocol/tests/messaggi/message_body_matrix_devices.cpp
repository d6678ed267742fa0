// The kinds between devices: history, requests, calls and files sent direct, photo renewals.

#include "message_body_forms.hpp"

namespace qv::protocol::test {

template void check_kind<kind_index<MessageBody::Cronologia>>();
template void check_kind<kind_index<MessageBody::RichiestaGruppo>>();
template void check_kind<kind_index<MessageBody::RichiestaRientro>>();
template void check_kind<kind_index<MessageBody::QuestoDispositivo>>();
template void check_kind<kind_index<MessageBody::Chiamata>>();
template void check_kind<kind_index<MessageBody::Ritirato>>();
template void check_kind<kind_index<MessageBody::NonSiApre>>();
template void check_kind<kind_index<MessageBody::FotoDaRinnovare>>();
template void check_kind<kind_index<MessageBody::FileDiretto>>();

}  // namespace qv::protocol::test
