/*
 * Checks how media types are told from the first bytes, from the file name and from a declared
 * type. A corpus of tiny heads is judged both by the system's `file` command and by
 * sniff_media_type, and both must agree with the type written beside each sample. The later tests
 * need no outside tool: they cover signature limits, the display class, which attachments count as
 * media, and what happens when name and content disagree.
 */
#include "media/tipo_dei_media.hpp"

#include <gtest/gtest.h>

#include "media/allegati_di_prova.hpp"

#include <array>
#include <cstdio>
#include <map>

#include "qv/protocol/messaggi/allegato.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {
namespace {

// A view made from a plain literal stops at its first zero byte, so heads with zeros inside go
// through std::string with an explicit length, or take their zeros from zeri.
Bytes b(std::string_view t) { return Bytes(t.begin(), t.end()); }
// The left side is taken by value, so a chain of pieces keeps adding to one buffer and leaves the
// named samples untouched.
Bytes operator+(Bytes a, const Bytes& c) {
  a.insert(a.end(), c.begin(), c.end());
  return a;
}
Bytes zeri(std::size_t n) { return Bytes(n, 0); }

// The first box is 4 + 4 + 4 + 4 + 4 + 4 = 24 bytes, the 0x18 it declares; an empty `free` box of
// 8 follows. The sum holds only for a marca of four characters, hence the trailing blanks in "qt
// " and "M4A ".
Bytes ftyp(std::string_view marca) {
  return b(std::string("\0\0\0\x18", 4)) + b("ftyp") + b(marca) + zeri(4) + b(marca) + b("isom") + b(std::string("\0\0\0\x08", 4)) + b("free");
}

// nome is also the name of the file written to disk, so it must be unique and fit for a path.
// nostro is the answer expected from both judges.
struct Campione {
  std::string nome;
  Bytes byte;
  std::string_view nostro;
};

// Heads of each kind, as small as `file` still recognises them.
std::vector<Campione> corpus() {
  const auto png = b("\x89PNG\r\n\x1a\n") + b(std::string("\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 25)) + zeri(20);
  // Shared by the webm and mkv samples, which differ only in the document type that follows: that
  // name alone decides between video/webm and octets.
  const auto ebml = b("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08\x42\x82");
  // In ftyp-troncato the literal is split after \x18 because f is a hex digit and would otherwise
  // be read into the escape. That sample ends after two letters of the brand, too few to name a
  // type.
  return {
      {"png", png, "image/png"},
      {"jpeg", b("\xff\xd8\xff\xe0") + b(std::string("\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 16)) + zeri(20), "image/jpeg"},
      {"gif87", b("GIF87a") + zeri(20), "image/gif"},
      {"gif89", b("GIF89a\x01") + zeri(20), "image/gif"},
      {"webp", b("RIFF\x1e") + zeri(3) + b("WEBPVP8 \x12") + zeri(21), "image/webp"},
      {"wav", b("RIFF$") + zeri(3) + b("WAVEfmt \x10") + zeri(3) + b(std::string("\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data", 20)) + zeri(4), "audio/wav"},
      {"isom", ftyp("isom"), "video/mp4"},
      {"mp42", ftyp("mp42"), "video/mp4"},
      {"avc1", ftyp("avc1"), "video/mp4"},
      {"dash", ftyp("dash"), "video/mp4"},
      {"iso5", ftyp("iso5"), "video/mp4"},
      {"m4a", ftyp("M4A "), "audio/mp4"},
      {"m4b", ftyp("M4B "), "audio/mp4"},
      {"qt", ftyp("qt  "), "video/quicktime"},
      {"3gp4", ftyp("3gp4"), "application/octet-stream"},
      {"ogg", b("OggS") + b(std::string("\0\x02", 2)) + zeri(20) + b("\x01\x1e\x01vorbis") + zeri(30), "audio/ogg"},
      {"id3", b("ID3\x03") + zeri(6) + b("\xff\xfb\x90\x64") + zeri(40), "audio/mpeg"},
      {"mp3", b("\xff\xfb\x90\x64") + zeri(40), "audio/mpeg"},
      {"aac", b("\xff\xf1\x50\x80\x02\x1f\xfc") + zeri(40), "audio/aac"},
      {"webm", ebml + b("\x84webm\x42\x87\x81\x02\x42\x85\x81\x02") + zeri(20), "video/webm"},
      {"mkv", ebml + b("\x88matroska\x42\x87\x81\x02\x42\x85\x81\x02") + zeri(20), "application/octet-stream"},
      {"png-troncato", b("\x89PNG\r\n"), "application/octet-stream"},
      {"ftyp-troncato", b(std::string("\0\0\0\x18" "ftypis", 10)), "application/octet-stream"},
      {"pdf", b("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"), "application/octet-stream"},
  };
}

// `file` names some types otherwise; the ones we do not serve are octets to us.
std::string_view ours_for(const std::string& di_file) {
  // Types that keep their name are listed too, because a name not found here becomes octets. That
  // is how the 3gp4, mkv and pdf samples come to match.
  static const std::map<std::string, std::string_view> kNomi{
      {"audio/x-hx-aac-adts", "audio/aac"}, {"audio/x-wav", "audio/wav"}, {"audio/x-m4a", "audio/mp4"},
      {"image/png", "image/png"},           {"image/jpeg", "image/jpeg"}, {"image/gif", "image/gif"},
      {"image/webp", "image/webp"},         {"video/mp4", "video/mp4"},   {"audio/mp4", "audio/mp4"},
      {"video/quicktime", "video/quicktime"}, {"audio/ogg", "audio/ogg"}, {"audio/mpeg", "audio/mpeg"},
      {"video/webm", "video/webm"},
  };
  const auto trovato = kNomi.find(di_file);
  return trovato == kNomi.end() ? std::string_view("application/octet-stream") : trovato->second;
}

// Gives back an empty string when the command cannot be started or prints nothing, which the
// caller must tell apart from a real answer.
std::string file_mime_type(const std::filesystem::path& p) {
  const auto comando = "file -b --mime-type '" + p.string() + "'";
  std::string fuori;
  if (auto* tubo = popen(comando.c_str(), "r")) {
    // An answer longer than the buffer arrives in several reads and is joined in fuori.
    std::array<char, 256> riga{};
    while (fgets(riga.data(), riga.size(), tubo) != nullptr) fuori += riga.data();
    pclose(tubo);
  }
  while (!fuori.empty() && (fuori.back() == '\n' || fuori.back() == ' ')) fuori.pop_back();
  return fuori;
}

TEST(TipoDeiMedia, AgreesWithDebiansFileOverTheCorpus) {
  Cartella cartella;
  for (const auto& c : corpus()) {
    const auto p = cartella.path() / c.nome;
    write_file(p, c.byte);
    const auto di_file = file_mime_type(p);
    // An empty answer has to stop the test here: ours_for would turn it into octets, and the
    // samples expected to be octets would pass without `file` having said anything.
    ASSERT_FALSE(di_file.empty()) << "file non risponde";
    EXPECT_EQ(ours_for(di_file), c.nostro) << c.nome << ": file dice " << di_file;
    EXPECT_EQ(sniff_media_type(c.byte), c.nostro) << c.nome;
  }
}

TEST(TipoDeiMedia, EdgesOfTheSignatures) {
  struct Caso {
    Bytes byte;
    std::string_view tipo;
  };
  // The two EBML cases sit on either side of the limit. With 56 zeros the name fills bytes 60 to
  // 63 and just fits in the first 64; with 70 it starts at 74. The ftyp case has ten bytes, two
  // short of a whole brand.
  const std::vector<Caso> casi{
      {{}, "application/octet-stream"},
      {b("\xff"), "application/octet-stream"},
      {b("\xff\xfb"), "audio/mpeg"},
      {b("\xff\xf9"), "audio/aac"},
      {zeri(4) + b("ftyp") + b("mp"), "application/octet-stream"},
      // The doc type past byte 64 does not count.
      {b("\x1a\x45\xdf\xa3") + zeri(70) + b("webm"), "application/octet-stream"},
      {b("\x1a\x45\xdf\xa3") + zeri(56) + b("webm"), "video/webm"},
      {b("RIFF") + zeri(4) + b("AVI "), "application/octet-stream"},
  };
  for (const auto& c : casi) EXPECT_EQ(sniff_media_type(c.byte), c.tipo) << c.byte.size();
}

TEST(TipoDeiMedia, DisplayClassAndMedia) {
  // Blanks around the type and its case are forgiven, but nothing else is: the image/jpg alias and
  // a type with a parameter both fall to Altro.
  EXPECT_EQ(media_display_class("  Image/JPEG ", false), ClasseDiMedia::Immagine);
  EXPECT_EQ(media_display_class("image/jpg", false), ClasseDiMedia::Altro);
  EXPECT_EQ(media_display_class("image/heic", false), ClasseDiMedia::Altro);
  EXPECT_EQ(media_display_class("image/jpeg; q=1", false), ClasseDiMedia::Altro);
  EXPECT_EQ(media_display_class("audio/aac", true), ClasseDiMedia::Vocale);
  EXPECT_EQ(media_display_class("video/webm", false), ClasseDiMedia::Video);
  EXPECT_EQ(media_display_class("", false), ClasseDiMedia::Altro);

  auto foto = allegato("f", 1000, "image/jpeg");
  EXPECT_TRUE(attachment_is_media(foto));
  auto protetta = foto;
  // Protection outweighs the type: the same JPEG stops being media once this is set.
  protetta.protetto = true;
  EXPECT_FALSE(attachment_is_media(protetta));
  // Every upload is sealed in pieces: within 64 MiB they are read as a whole blob is.
  auto a_pezzi = foto;
  a_pezzi.pezzo = 65536;
  EXPECT_TRUE(attachment_is_media(a_pezzi));
  // The limit itself is still allowed and one byte more is not, for an upload in pieces as for a
  // whole one; the video below checks both sides.
  a_pezzi.size = kMediaMassimo + 1;
  EXPECT_FALSE(attachment_is_media(a_pezzi));
  auto video = allegato("v", kMediaMassimo + 1, "video/mp4");
  EXPECT_FALSE(attachment_is_media(video));
  video.size = kMediaMassimo;
  EXPECT_TRUE(attachment_is_media(video));
  auto vocale = allegato("o", 10, "audio/ogg");
  EXPECT_TRUE(attachment_is_media(vocale));
}

TEST(TipoDeiMedia, ByExtensionUnlessTheContentSaysOtherwise) {
  const auto jpeg = b("\xff\xd8\xff\xe0") + zeri(10);
  const auto png = b("\x89PNG\r\n\x1a\n") + zeri(10);
  const auto pdf = b("%PDF-1.7\n");
  const auto ogg = b("OggS") + zeri(30);
  struct Caso {
    std::string_view nome;
    Bytes testa;
    std::string_view tipo;
  };
  // The extension proposes the type and the content can only object. photo.jpg with PDF bytes
  // falls to octets, while notes.txt keeps text/plain over the same kind of bytes. Content does
  // not fill in for a missing or unknown extension either: senza_punto and strano.xyz stay octets
  // although their bytes are a JPEG.
  const std::vector<Caso> casi{
      {"Photo.JPG", jpeg, "image/jpeg"},
      {"photo.jpg", pdf, "application/octet-stream"},
      // A PNG named .jpg is still a picture: the classes agree, the extension names the type.
      {"foto.jpg", png, "image/jpeg"},
      {"notes.txt", pdf, "text/plain"},
      {"archive.zip", png, "application/octet-stream"},
      {"voce.opus", ogg, "audio/ogg"},
      {"senza_punto", jpeg, "application/octet-stream"},
      {"strano.xyz", jpeg, "application/octet-stream"},
      {"doc.pdf", pdf, "application/pdf"},
  };
  for (const auto& c : casi) EXPECT_EQ(mime_by_extension(c.nome, c.testa), c.tipo) << c.nome;
}

}  // namespace
}  // namespace qv::desktop::test
