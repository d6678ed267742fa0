#pragma once
// JSON of a device's public identity: {"verifying":hex,"dh":hex}. One description serves the
// wire records and the stored ones.

#include "qv/protocol/json.hpp"
#include "qv/protocol/json/identity.hpp"
