// The reader of the sealed message from JSON text, compiled apart from its other forms so that
// they build in parallel.
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/protocol/json/declared.hpp"

template qv::protocol::json::Result<qv::protocol::SealedMessage>
qv::protocol::json::DeclaredCodec<qv::protocol::SealedMessage>::read(TextReader&);
