#pragma once
// Hand-built CBOR for the tests: heads from the writer, anything else as raw hex.

#include <initializer_list>
#include <string_view>

#include "qv/crypto/hex.hpp"
#include "qv/export/cbor.hpp"

namespace qv::esportazione::prova {

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes raw(std::string_view hex) { return *from_hex(hex); }
inline Bytes t(std::string_view s) { return cbor::Scrittore().text(s).finish(); }
inline Bytes b(ByteView v) { return cbor::Scrittore().bytes(v).finish(); }
inline Bytes u(std::uint64_t v) { return cbor::Scrittore().unsigned_int(v).finish(); }
inline Bytes m(std::size_t n) { return cbor::Scrittore().map(n).finish(); }
inline Bytes a(std::size_t n) { return cbor::Scrittore().array(n).finish(); }
inline Bytes yes() { return raw("f5"); }
inline Bytes nul() { return raw("f6"); }
// One body frame's item: a map of one entry, the kind's name and its record.
inline Bytes frame(std::string_view kind, const Bytes& record) { return cat({m(1), t(kind), record}); }

}  // namespace qv::esportazione::prova
