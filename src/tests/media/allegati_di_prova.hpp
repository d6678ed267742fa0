#pragma once
// An attachment reference with the fields the media rules read.

#include <cstdint>
#include <string>

#include "qv/protocol/messaggi/allegato.hpp"

namespace qv::desktop::test {

inline protocol::AttachmentRef allegato(std::string id, std::uint64_t size, std::string mime, bool protetto = false,
                                        std::string filename = {}) {
  protocol::AttachmentRef a;
  a.id = std::move(id);
  a.size = size;
  a.mime = std::move(mime);
  a.protetto = protetto;
  a.filename = std::move(filename);
  return a;
}

}  // namespace qv::desktop::test
