/*
 * Explicitly instantiates the JSON codec of Contact in this translation unit.
 */
#include "qv/protocol/messaggi/contact.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::Contact>;
