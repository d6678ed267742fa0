// Every websocket text message from the service goes through this reader; outbox items and
// sealed contents are read back from text the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/servizio/frames.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/protocol/json.hpp"
#include "seeds.hpp"

// The records as written when empty: their every member in place.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  using namespace qv::protocol;
  return {to_bytes(serialize_uscita(Uscita{})), to_bytes(json::to_json(SealedContent{})),
          to_bytes(json::to_json(SignedDeviceList{}))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto frame = qv::protocol::parse_server_frame(text)) {
    if (const auto* d = std::get_if<qv::protocol::ServerFrame::Deliver>(&frame->value)) {
      (void)qv::protocol::json::to_json(d->envelope);
    }
  }
  if (auto entry = qv::protocol::parse_uscita(text)) {
    auto again = qv::protocol::parse_uscita(qv::protocol::serialize_uscita(*entry));
    if (!again || !(*again == *entry)) __builtin_trap();
  }
  (void)qv::protocol::parse_client_frame(text);
  (void)qv::protocol::json::from_json<qv::protocol::SealedContent>(text);
  (void)qv::protocol::parse_signed_device_list(text);
  return 0;
}
