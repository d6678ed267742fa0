#pragma once
// The JSON bodies of the requests and replies that the service reads and writes; they are
// described beside the client's structs, in their headers under qv/protocol/.

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
