#include "qv/protocol/messaggi/sealed_message.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::SealedMessage>;
