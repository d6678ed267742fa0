#pragma once
// The rules between the list last seen of an account and a newer one, for a caller that has
// just verified the newer list's signature itself.

#include <expected>

#include "qv/protocol/fiducia/device_list.hpp"

namespace qv::protocol {

[[nodiscard]] std::expected<void, ProtocolError> check_device_list_succession(const SignedDeviceList& fetched,
                                                                              const SignedDeviceList* last_seen);

}  // namespace qv::protocol
