#pragma once
// A file sealed in pieces as a sender seals an attachment: two whole pieces and part of a third.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qv/crypto/hex.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::client::test {

struct FileSigillato {
  Bytes dati;
  // What the media folder keeps: every sealed piece, in order.
  Bytes sigillato;
  protocol::AttachmentRef ref;
};

inline FileSigillato file_sigillato(const std::string& id) {
  FileSigillato f;
  f.dati.resize(2 * protocol::kStreamChunkSize + 300'000);
  for (std::size_t i = 0; i < f.dati.size(); ++i) f.dati[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  auto sealer = protocol::stream_seal_start(id, "f.bin", "application/octet-stream", f.dati.size());
  EXPECT_TRUE(sealer);
  f.ref.id = id;
  f.ref.key = to_hex(sealer->key().view());
  f.ref.size = f.dati.size();
  f.ref.filename = "f.bin";
  f.ref.mime = "application/octet-stream";
  f.ref.pezzo = protocol::kStreamChunkSize;
  auto scritti = protocol::stream_seal_write(*sealer, f.dati);
  auto ultimi = protocol::stream_seal_finish(std::move(*sealer));
  EXPECT_TRUE(scritti && ultimi);
  f.ref.plaintext_digest = ultimi->plaintext_digest;
  for (const auto* parte : {&*scritti, &ultimi->chunks}) {
    for (const auto& chunk : *parte) f.sigillato.insert(f.sigillato.end(), chunk.begin(), chunk.end());
  }
  return f;
}

}  // namespace qv::client::test
