#include "qv/protocol/fiducia/in_sospeso.hpp"

namespace qv::protocol {

SecretBytes serialize_in_sospeso(const InSospeso& pending) {
  json::Writer w;
  json::Codec<InSospeso>::write(w, pending);
  return w.take_secret();
}

json::Result<InSospeso> parse_in_sospeso(ByteView text) { return json::from_json<InSospeso>(as_text(text)); }

}  // namespace qv::protocol
