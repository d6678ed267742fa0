/*
 * Names a media type from leading bytes, from a declared MIME text or from a file's extension, and
 * sorts declared types into what the interface can show. The byte tests run in order and the first
 * match wins; an ftyp container goes on to a check of its brand. Declared texts and extensions are
 * trimmed and lowercased before comparison, and what fits no rule ends as application/octet-stream
 * or Altro.
 */
#include "media/tipo_dei_media.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/regole/apertura/tipi.hpp"

namespace qv::desktop {
namespace {

using regole::begins_with;
using regole::text_at;

constexpr std::string_view kOttetti = "application/octet-stream";

std::string_view by_brand(ByteView b) {
  // The brand fills bytes 8 to 11, while the caller has only made sure of 8 bytes, so the length
  // is tested again.
  if (b.size() < 12) return kOttetti;
  const std::string_view marca(reinterpret_cast<const char*>(b.data() + 8), 4);
  // Brands are always four characters, padded with spaces, so the trailing spaces belong to the
  // match.
  if (marca == "M4A " || marca == "M4B ") return "audio/mp4";
  constexpr std::array video{"avc1", "dash", "iso2", "iso4", "iso5", "iso6", "isom", "mp41", "mp42"};
  if (std::ranges::find(video, marca) != video.end()) return "video/mp4";
  if (marca == "qt  ") return "video/quicktime";
  return kOttetti;
}

std::string trimmed_lower(std::string_view testo) {
  while (!testo.empty() && (testo.front() == ' ' || testo.front() == '\t' || testo.front() == '\n' || testo.front() == '\r')) {
    testo.remove_prefix(1);
  }
  while (!testo.empty() && (testo.back() == ' ' || testo.back() == '\t' || testo.back() == '\n' || testo.back() == '\r')) {
    testo.remove_suffix(1);
  }
  std::string fuori(testo);
  // The parameter is unsigned char because std::tolower is undefined for the negative values a
  // plain char may hold.
  std::ranges::transform(fuori, fuori.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return fuori;
}

}  // namespace

std::string_view sniff_media_type(ByteView b) {
  const auto n = b.size();
  if (n >= 8 && begins_with(b, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (n >= 3 && begins_with(b, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
  if (n >= 6 && (text_at(b, 0, "GIF87a") || text_at(b, 0, "GIF89a"))) return "image/gif";
  // RIFF is a shared container: the form name at byte 8 tells WebP from WAV.
  if (n >= 12 && text_at(b, 0, "RIFF") && text_at(b, 8, "WEBP")) return "image/webp";
  if (n >= 12 && text_at(b, 0, "RIFF") && text_at(b, 8, "WAVE")) return "audio/wav";
  if (n >= 8 && text_at(b, 4, "ftyp")) return by_brand(b);
  if (n >= 4 && text_at(b, 0, "OggS")) return "audio/ogg";
  if (n >= 3 && text_at(b, 0, "ID3")) return "audio/mpeg";
  // MP3 data without an ID3 tag is known by its frame header; the next test does the same for AAC.
  if (n >= 2 && b[0] == 0xFF && (b[1] == 0xFB || b[1] == 0xF3 || b[1] == 0xF2)) return "audio/mpeg";
  if (n >= 2 && b[0] == 0xFF && (b[1] == 0xF1 || b[1] == 0xF9)) return "audio/aac";
  // Matroska and WebM share this signature, so the word webm must also appear within the first 64
  // bytes.
  if (n >= 4 && begins_with(b, {0x1A, 0x45, 0xDF, 0xA3})) {
    const std::string_view testa(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(n, 64));
    return testa.find("webm") != std::string_view::npos ? "video/webm" : kOttetti;
  }
  return kOttetti;
}

ClasseDiMedia media_display_class(std::string_view mime, bool con_voce) {
  if (con_voce) return ClasseDiMedia::Vocale;
  const auto tipo = trimmed_lower(mime);
  if (tipo.starts_with("image/")) {
    // Other image types, image/heic for one, become Altro and are not shown inline.
    return tipo == "image/jpeg" || tipo == "image/webp" || tipo == "image/png" || tipo == "image/gif"
               ? ClasseDiMedia::Immagine
               : ClasseDiMedia::Altro;
  }
  if (tipo.starts_with("video/")) return ClasseDiMedia::Video;
  return ClasseDiMedia::Altro;
}

bool attachment_is_media(const protocol::AttachmentRef& a) {
  // Sealed in pieces or whole alike: every upload is in pieces, and the engine opens pieces into
  // memory, each one checked, within the same 64 MiB as a whole blob.
  if (a.protetto || a.size > kMediaMassimo) return false;
  // Audio is tested first because media_display_class has no class for it: audio/ogg without a
  // voice part would come out as Altro.
  if (trimmed_lower(a.mime).starts_with("audio/")) return true;
  const auto classe = media_display_class(a.mime, a.voice.has_value());
  return classe == ClasseDiMedia::Immagine || classe == ClasseDiMedia::Video;
}

std::string_view mime_by_extension(std::string_view nome, ByteView testa) {
  const auto punto = nome.rfind('.');
  if (punto == std::string_view::npos) return kOttetti;
  const auto estensione = trimmed_lower(nome.substr(punto + 1));
  const auto per_nome = regole::extension_class(estensione);
  const auto per_contenuto = regole::content_class(testa);
  // Only two known classes that differ overrule the name; when either is Altro, the extension
  // decides.
  if (per_nome != regole::ClasseFile::Altro && per_contenuto != regole::ClasseFile::Altro && per_nome != per_contenuto) {
    return kOttetti;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTabella{{
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},     {"png", "image/png"},        {"gif", "image/gif"},
      {"webp", "image/webp"}, {"heic", "image/heic"},     {"heif", "image/heif"},      {"avif", "image/avif"},
      {"bmp", "image/bmp"},   {"mp4", "video/mp4"},       {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
      {"3gp", "video/3gpp"},  {"mkv", "video/x-matroska"}, {"webm", "video/webm"},     {"avi", "video/x-msvideo"},
      {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},       {"aac", "audio/aac"},        {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},   {"opus", "audio/ogg"},      {"wav", "audio/wav"},        {"flac", "audio/flac"},
      {"pdf", "application/pdf"}, {"txt", "text/plain"}, {"zip", "application/zip"},
  }};
  for (const auto& [e, tipo] : kTabella) {
    if (e == estensione) return tipo;
  }
  return kOttetti;
}

}  // namespace qv::desktop
