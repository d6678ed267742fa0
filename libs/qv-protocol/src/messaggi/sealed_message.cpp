#include "qv/protocol/messaggi/sealed_message.hpp"

#include "qv/protocol/json/declared.hpp"

// The reader from JSON text is compiled apart (sealed_message_lettura_testo.cpp), so that the two build
// in parallel.
template qv::protocol::json::Result<qv::protocol::SealedMessage>
qv::protocol::json::DeclaredCodec<qv::protocol::SealedMessage>::read(ValueReader&);
template void qv::protocol::json::DeclaredCodec<qv::protocol::SealedMessage>::write(Writer&, const qv::protocol::SealedMessage&);
