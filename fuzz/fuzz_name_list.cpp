// The signed list of service names arrives from the network and from the store.
#include <cstddef>
#include <cstdint>

#include "qv/protocol/fiducia/identita.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView bytes(data, size);
  if (auto frame = qv::protocol::read_signed_frame(bytes)) (void)qv::protocol::read_name_list_body(frame->corpo);
  (void)qv::protocol::read_name_list_body(bytes);
  auto registry = qv::protocol::registry_from_list(qv::protocol::builtin_name_list());
  const qv::protocol::RadiceDellElenco root{qv::Key32{}, false};
  (void)qv::protocol::accept_signed_name_list(registry, bytes, std::span(&root, 1));
  return 0;
}
