/*
 * Turns a signed device list into JSON text and back; parsing reports failure in its result.
 */
#include "qv/protocol/records/device_list.hpp"

namespace qv::protocol {

std::string signed_device_list_to_json(const SignedDeviceList& list) { return json::to_json(list); }

json::Result<SignedDeviceList> parse_signed_device_list(std::string_view text) {
  return json::from_json<SignedDeviceList>(text);
}

}  // namespace qv::protocol
