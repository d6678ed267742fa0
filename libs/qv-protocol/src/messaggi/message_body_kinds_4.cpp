// One part of the message body's kinds, read apart from the others so that the parts
// compile in parallel.
#include "qv/protocol/json/declared.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

template struct qv::protocol::json::DeclaredKinds<qv::protocol::MessageBody, 4>;
