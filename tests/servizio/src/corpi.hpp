#pragma once
// The JSON bodies of the requests and replies that the service reads and writes; they are
// described beside the client's records in qv/protocol/records/.

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/prekeys.hpp"
#include "qv/protocol/records/richieste_api.hpp"
#include "qv/protocol/records/tenant_policy.hpp"
