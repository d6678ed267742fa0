#pragma once
// The first bytes of files of each kind the type rules recognise.

#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/cursor.hpp"

namespace qv::regole::test {

inline Bytes bytes_of(std::initializer_list<std::uint8_t> head, std::string_view rest = {}) {
  Bytes out(head);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

inline Bytes iso_media(std::string_view brand) {
  ByteWriter out;
  out.u32_be(0x18).text("ftyp").text(brand).u32_be(0).text("isommp42");
  return out.finish();
}

inline Bytes riff(std::string_view kind) {
  ByteWriter out;
  out.text("RIFF").u32_le(0x24).text(kind);
  return out.finish();
}

inline const Bytes kJpeg = bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, "JFIF");
inline const Bytes kPng = bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}, "IHDR");
inline const Bytes kPdf = to_bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
inline const Bytes kRtf = to_bytes("{\\rtf1\\ansi ciao}");
inline const Bytes kOle = bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0});
inline const Bytes kExe = bytes_of({'M', 'Z', 0x90, 0x00, 0x03});
inline const Bytes kGzip = bytes_of({0x1F, 0x8B, 0x08, 0x00});
inline const Bytes kText = to_bytes("appunti per domani\nsecondo rigo\n");

}  // namespace qv::regole::test
