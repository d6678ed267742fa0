#include <gtest/gtest.h>
#include <fmt/format.h>

#include <sstream>

#include "campioni.hpp"
#include "costruttore_zip.hpp"
#include "qv/regole/apertura/invio.hpp"
#include "qv/regole/apertura/tipi.hpp"
#include "strumenti.hpp"

namespace qv::regole {
namespace {

using namespace std::literals;

using namespace test;
using enum GenereRilevato;

TEST(ExtensionClass, Lists) {
  const std::vector<std::pair<std::string, ClasseFile>> cases = {
      {"JPG", ClasseFile::Immagine}, {"Jpg", ClasseFile::Immagine}, {"heif", ClasseFile::Immagine},
      {"opus", ClasseFile::Media},   {"PDF", ClasseFile::Pdf},      {"vhdx", ClasseFile::Archivio},
      {"docx", ClasseFile::Archivio}, {"appinstaller", ClasseFile::Programma}, {"js", ClasseFile::Programma},
      {"tar", ClasseFile::Altro},    {"odp", ClasseFile::Altro},    {"", ClasseFile::Altro},
  };
  for (const auto& [extension, expected] : cases) EXPECT_EQ(extension_class(extension), expected) << extension;
}

Bytes zip_head(std::string_view first_name) {
  return Archivio{.voci = {Voce{.name = std::string(first_name), .data = to_bytes("x")}}}.build();
}

TEST(MagicNumbers, ContentClassAndSniffedType) {
  const Bytes shortcut = bytes_of({0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46, 0x9B});
  const Bytes zip_office = zip_head("[Content_Types].xml");
  const std::vector<std::tuple<std::string, Bytes, ClasseFile, TipoRilevato>> cases = {
      {"jpeg", kJpeg, ClasseFile::Immagine, Noto{Immagine, "jpg"}},
      {"png", kPng, ClasseFile::Immagine, Noto{Immagine, "png"}},
      {"gif", to_bytes("GIF89a"), ClasseFile::Immagine, Noto{Immagine, "gif"}},
      {"webp", riff("WEBPVP8 "), ClasseFile::Immagine, Noto{Immagine, "webp"}},
      {"wav", riff("WAVEfmt "), ClasseFile::Media, Noto{Audio, "wav"}},
      {"avi", riff("AVI LIST"), ClasseFile::Media, DaNonMostrare{Rischio::NonRiprodotto}},
      {"short riff", to_bytes("RIFF\x24\0\0\0WAV"sv), ClasseFile::Altro, DaNonMostrare{Rischio::NonRiprodotto}},
      {"heic", iso_media("heic"), ClasseFile::Immagine, Noto{Immagine, "heic"}},
      {"heim", iso_media("heim"), ClasseFile::Media, Noto{Immagine, "heic"}},
      {"avif", iso_media("avif"), ClasseFile::Immagine, Noto{Immagine, "avif"}},
      {"3gp", iso_media("3gp5"), ClasseFile::Media, Noto{Video, "3gp"}},
      {"m4a", iso_media("M4A "), ClasseFile::Media, Noto{Audio, "m4a"}},
      {"quicktime", iso_media("qt  "), ClasseFile::Media, Noto{Video, "mov"}},
      {"mp4", iso_media("isom"), ClasseFile::Media, Noto{Video, "mp4"}},
      {"ftyp without brand", bytes_of({0, 0, 0, 8}, "ftyp"), ClasseFile::Media, Noto{Video, "mp4"}},
      {"pdf", kPdf, ClasseFile::Pdf, Noto{Pdf, "pdf"}},
      {"pdf of four bytes", to_bytes("%PDF"), ClasseFile::Pdf, Noto{Pdf, "pdf"}},
      {"rtf", kRtf, ClasseFile::Altro, Noto{Documento, "rtf"}},
      {"rtf cut short", to_bytes("{\\rt"), ClasseFile::Altro, regole::Testo{}},
      {"id3", to_bytes("ID3\x04"), ClasseFile::Media, Noto{Audio, "mp3"}},
      {"mpeg frame", bytes_of({0xFF, 0xFB}), ClasseFile::Media, Noto{Audio, "mp3"}},
      {"adts frame", bytes_of({0xFF, 0xF1}), ClasseFile::Media, Noto{Audio, "aac"}},
      {"amr", to_bytes("#!AMR\n"), ClasseFile::Media, DaNonMostrare{Rischio::NonRiprodotto}},
      {"flac", to_bytes("fLaC\0\0\0\x22"sv), ClasseFile::Media, Noto{Audio, "flac"}},
      {"aiff", to_bytes("FORM\0\0\0\0AIFF"sv), ClasseFile::Altro, Noto{Audio, "aiff"}},
      {"caf", to_bytes("caff\0\x01"sv), ClasseFile::Altro, Noto{Audio, "caf"}},
      {"ogg", to_bytes("OggS\0\x02"sv), ClasseFile::Media, DaNonMostrare{Rischio::NonRiprodotto}},
      {"matroska", bytes_of({0x1A, 0x45, 0xDF, 0xA3}), ClasseFile::Media, DaNonMostrare{Rischio::NonRiprodotto}},
      {"office package", zip_office, ClasseFile::Archivio, PacchettoOffice{}},
      {"office package cut", Bytes(zip_office.begin(), zip_office.begin() + 48), ClasseFile::Archivio,
       DaNonMostrare{Rischio::Archivio}},
      {"zip", zip_head("a.txt"), ClasseFile::Archivio, DaNonMostrare{Rischio::Archivio}},
      {"empty zip", bytes_of({'P', 'K', 5, 6}), ClasseFile::Archivio, DaNonMostrare{Rischio::Archivio}},
      {"rar", to_bytes("Rar!\x1a\x07"), ClasseFile::Archivio, DaNonMostrare{Rischio::Archivio}},
      {"gzip", kGzip, ClasseFile::Archivio, DaNonMostrare{Rischio::Archivio}},
      {"7z", bytes_of({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}), ClasseFile::Archivio, DaNonMostrare{Rischio::Archivio}},
      {"ole", kOle, ClasseFile::Altro, DocumentoOle{}},
      {"elf", bytes_of({0x7F, 'E', 'L', 'F', 2}), ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"dex", to_bytes("dex\n035"), ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"exe", kExe, ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"short exe", to_bytes("MZ\x90"), ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"shortcut", shortcut, ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"mach-o", bytes_of({0xCF, 0xFA, 0xED, 0xFE, 7}), ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"universal", bytes_of({0xCA, 0xFE, 0xBA, 0xBE}), ClasseFile::Programma, DaNonMostrare{Rischio::Programma}},
      {"text", kText, ClasseFile::Altro, regole::Testo{}},
      {"text with nul", to_bytes(std::string("ab\0cd", 5)), ClasseFile::Altro, DaNonMostrare{Rischio::Binario}},
      {"one byte", to_bytes("a"), ClasseFile::Altro, regole::Testo{}},
      {"empty", {}, ClasseFile::Altro, DaNonMostrare{Rischio::Binario}},
  };
  for (const auto& [what, head, klass, type] : cases) {
    EXPECT_EQ(content_class(head), klass) << what;
    EXPECT_EQ(sniff_file_type(head), type) << what;
  }
}

TEST(IsoBrand, TrimmedAndLowerCased) {
  EXPECT_EQ(iso_brand(iso_media("M4A ")), "m4a");
  EXPECT_EQ(iso_brand(iso_media("qt  ")), "qt");
  EXPECT_EQ(iso_brand(bytes_of({0, 0, 0, 8}, "ftypmp4")), "");
}

// Debian's file(1) names the same type for real small files that the rules recognise.
TEST(MagicNumbers, AgreeWithTheFileTool) {
  if (!tool_exists(QV_FILE_TOOL)) GTEST_SKIP() << "file(1) not found";
  ScratchFolder folder;
  auto python = fmt::format(
      "import gzip, io, struct, wave, zipfile, zlib, sys\n"
      "d = sys.argv[1]\n"
      "def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))\n"
      "open(d + '/a.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(b'\\x00\\x00')) + chunk(b'IEND', b''))\n"
      "w = wave.open(d + '/a.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000);"
      " w.writeframes(b'\\x00\\x00' * 800); w.close()\n"
      "open(d + '/a.gz', 'wb').write(gzip.compress(b'ciao'))\n"
      "z = zipfile.ZipFile(d + '/a.zip', 'w'); z.writestr('a.txt', 'ciao'); z.close()\n");
  run_command(fmt::format("{} -c \"$(cat <<'EOF'\n{}EOF\n)\" '{}'", QV_PYTHON, python, folder.path().string()));
  folder.write("a.gif", to_bytes("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;"sv));
  folder.write("a.pdf", to_bytes("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"));
  folder.write("a.rtf", kRtf);
  folder.write("a.txt", kText);
  folder.write("a.jpg", bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9}));
  folder.write("a.mp4", iso_media("isom"));
  // GCC 12 -O2 falsely reports this string join out of bounds (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  folder.write("a.flac", to_bytes(std::string("fLaC\0\0\0\x22", 8) + std::string(34, '\x10')));
#pragma GCC diagnostic pop
  const std::vector<std::pair<std::string, std::string_view>> files = {
      {"a.png", "image/png"},      {"a.wav", "audio/x-wav"},  {"a.gz", "application/gzip"},
      {"a.zip", "application/zip"}, {"a.gif", "image/gif"},    {"a.pdf", "application/pdf"},
      {"a.rtf", "application/rtf"}, {"a.txt", "text/plain"},   {"a.jpg", "image/jpeg"},
      {"a.mp4", "video/mp4"},      {"a.flac", "audio/flac"},
  };
  // Where file(1) has another name for the same type.
  const std::map<std::string_view, std::string_view> aliases = {{"text/rtf", "application/rtf"}};
  for (const auto& [name, mime] : files) {
    auto bytes = folder.read(name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto extension = name.substr(name.rfind('.') + 1);
    EXPECT_EQ(mime_type_of_file(extension, bytes), mime) << name;
    auto seen = run_command(fmt::format("{} --brief --mime-type '{}'", QV_FILE_TOOL, (folder.path() / name).string()));
    while (!seen.empty() && seen.back() == '\n') seen.pop_back();
    auto alias = aliases.find(seen);
    EXPECT_EQ(alias == aliases.end() ? std::string_view(seen) : alias->second, mime) << name;
  }
}

}  // namespace
}  // namespace qv::regole
