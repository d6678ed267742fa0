#pragma once
// JSON of the signed device list, its entries and of a device's co-signature.

#include <string>
#include <string_view>
#include <tuple>

#include "qv/protocol/fiducia/cofirma.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/json/identity.hpp"

namespace qv::protocol::json {

template <>
struct Record<DeviceEntry> {
  static constexpr std::string_view expecting = "struct DeviceEntry";
  static constexpr auto fields = std::tuple{
      field("id", &DeviceEntry::id),
      field("identity", &DeviceEntry::identity),
      field("name", &DeviceEntry::name),
      field("added_at_ms", &DeviceEntry::added_at_ms),
      // Written as null; an array may stop before it.
      field("revoked_at_ms", &DeviceEntry::revoked_at_ms, defaulted),
      field("specie", &DeviceEntry::specie, defaulted),
      field("capacita", &DeviceEntry::capacita, defaulted),
  };
};

template <>
struct Record<SignedDeviceList> {
  static constexpr std::string_view expecting = "struct SignedDeviceList";
  static constexpr auto fields = std::tuple{
      field("address", &SignedDeviceList::address),
      field("epoch", &SignedDeviceList::epoch),
      field("devices", &SignedDeviceList::devices),
      field("issued_at_ms", &SignedDeviceList::issued_at_ms),
      field("signature", &SignedDeviceList::signature),
      field("firma_capacita", &SignedDeviceList::firma_capacita, defaulted, omit_empty),
  };
};

template <>
struct Record<Cofirma> {
  static constexpr std::string_view expecting = "struct Cofirma";
  static constexpr auto fields = std::tuple{
      field("device", &Cofirma::device),
      field("firma", &Cofirma::firma),
  };
};

}  // namespace qv::protocol::json

namespace qv::protocol {

std::string signed_device_list_to_json(const SignedDeviceList& list);
// Nothing but white space may follow the list.
json::Result<SignedDeviceList> parse_signed_device_list(std::string_view text);

}  // namespace qv::protocol
