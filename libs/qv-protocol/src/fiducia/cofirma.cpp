/*
 * Signs a device id together with a payload by way of one framed, labelled transcript, so the
 * signature covers the pair and not the data alone.
 */
#include "qv/protocol/fiducia/cofirma.hpp"

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"

namespace qv::protocol {

Bytes cofirma_transcript(const Uuid& device, ByteView data) {
  ByteWriter w;
  for (ByteView part : {as_bytes("morvane/v1/cofirma"), ByteView{device.bytes}, data}) w.framed(part);
  return w.finish();
}

Cofirma cofirma_sign(const Uuid& device, ByteView data, const SecretKey32& signing_seed) {
  return {device, crypto::ed25519_sign(signing_seed, cofirma_transcript(device, data))};
}

}  // namespace qv::protocol
