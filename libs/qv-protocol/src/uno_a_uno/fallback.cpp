/*
 * Builds the Italian lines shown in place of a body the reader's version cannot display, and looks
 * through wrapped bodies for replies, attachments and mentions. Sealing puts the detailed line of
 * fallback_text_for_body inside the encrypted payload, and the one of generic_fallback_text on the
 * envelope, outside it. Wrapped bodies go through inner_body_text, which calls back into
 * fallback_text_for_body and turns to body_preview_text when that gives nothing. An absent text
 * and an empty one are different answers: absent means no line was made, empty means a line with
 * nothing to show.
 */
#include "qv/protocol/uno_a_uno/fallback.hpp"

#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "qv/protocol/comune/capabilities.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/messaggi/generi_di_corpo.hpp"

namespace qv::protocol {

namespace {

using B = MessageBody;

// Widened before taking the absolute value, since the lowest 32-bit number has no positive twin.
// The sign is written apart because the division would lose it: -500000 gives "-0.500000".
std::string coordinate(std::int32_t millionths) {
  auto magnitude = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(millionths)));
  return fmt::format("{}{}.{:06}", millionths < 0 ? "-" : "", magnitude / 1'000'000, magnitude % 1'000'000);
}

// The order decides when several marks are set: an expiry comes before a view limit, and both
// before the voice or file line. Only that last line is joined to the attachment's own text.
std::optional<std::string> attachment_text(const B::Attachment& a) {
  const AttachmentRef& ref = a.attachment;
  if (ref.scade_alle_ms) return expiring_file_text(ref, std::nullopt, false);
  if (ref.visioni) {
    // Held between 1 and 3: a count of 0 reads as one view, 7 as three.
    std::uint32_t count = *ref.visioni == 0 ? 1 : std::min<std::uint32_t>(*ref.visioni, 3);
    return view_once_text(mime_is_video(ref.mime), count, false);
  }
  std::string line = ref.voice
                         ? fmt::format("[messaggio vocale, {} — questa versione non sa riprodurlo]", duration_text(ref.voice->duration_ms))
                         : fmt::format("[allegato «{}», {} — questa versione non sa aprirlo]", ref.filename, size_text(ref.size));
  if (a.text.empty()) return line;
  return a.text + "\n" + line;
}

// Absent when the inner body has no visible text, so a heading is not shown alone.
std::optional<std::string> wrapped_text(std::string_view heading, const MessageBody& inner) {
  auto t = inner_body_text(inner);
  if (!t) return std::nullopt;
  return fmt::format("{}\n{}", heading, *t);
}

std::optional<std::string> sync_text(const B::Sync& s) {
  if (std::holds_alternative<B::Visione>(s.inner->value) || std::holds_alternative<B::Sfondo>(s.inner->value)) {
    return std::string{};
  }
  // A copy may hold another copy: the loop goes down to the first body that is not one, so a text
  // with chiamata set stays silent at whatever depth.
  const MessageBody* innermost = &*s.inner;
  while (const auto* nested = std::get_if<B::Sync>(&innermost->value)) innermost = &*nested->inner;
  if (const auto* text = std::get_if<B::Text>(&innermost->value); text && text->chiamata) return std::string{};
  return fmt::format("[copia di un messaggio inviato a {} da un altro tuo dispositivo — questa versione non sa mostrarla]", s.to);
}

// Offset of Central European time from UTC at the given UTC second: 7200 in July, 3600 in January.
// Both changes fall at 01:00 UTC on the last Sunday of March and of October. The UTC year is
// enough to find them, as neither lies near the turn of the year.
std::int64_t cet_offset_seconds(std::int64_t s) {
  using namespace std::chrono;
  auto day = floor<days>(sys_seconds{seconds{s}});
  auto y = year_month_day{day}.year();
  auto summer_from = sys_seconds{sys_days{y / March / Sunday[last]}} + hours{1};
  auto summer_until = sys_seconds{sys_days{y / October / Sunday[last]}} + hours{1};
  auto at = sys_seconds{seconds{s}};
  return (at >= summer_from && at < summer_until) ? 7200 : 3600;
}

constexpr std::array<std::string_view, 12> kMonths = {"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                      "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};

}  // namespace

// Absent for an ordinary text, which needs no replacement; inner_body_text relies on that to fetch
// the text itself. An empty string marks bodies that should leave no line.
std::optional<std::string> fallback_text_for_body(const MessageBody& body) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, B::Text>) {
          if (v.chiamata) return std::string{};
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, B::Attachment>) {
          return attachment_text(v);
        } else if constexpr (std::is_same_v<T, B::Reaction>) {
          return fmt::format("[reazione «{}» a un messaggio — questa versione non sa mostrarla]", v.emoji);
        } else if constexpr (std::is_same_v<T, B::Edit>) {
          return "[messaggio modificato — questa versione mostra solo il testo nuovo]\n" + v.text;
        } else if constexpr (std::is_same_v<T, B::Posizione>) {
          std::string geo = "geo:" + coordinate(v.lat) + "," + coordinate(v.lon);
          return v.etichetta.empty() ? geo : v.etichetta + "\n" + geo;
        } else if constexpr (std::is_same_v<T, B::Contatto>) {
          return v.nome + "\n" + v.link;
        } else if constexpr (std::is_same_v<T, B::Sticker>) {
          return v.emoji ? *v.emoji + " [uno sticker]" : std::string("[uno sticker]");
        } else if constexpr (std::is_same_v<T, B::RichiestaGruppo>) {
          return std::string("[qualcuno chiede di entrare in un gruppo — questa versione non sa aggiungerlo]");
        } else if constexpr (std::is_same_v<T, B::Chiamata>) {
          // Only the proposal of a call earns a line; the other steps give an empty one, so one
          // call does not fill the chat.
          if (v.passo == SegnaleChiamata::Proposta) return std::string("[una chiamata — questa versione non sa riceverle]");
          return std::string{};
        } else if constexpr (std::is_same_v<T, B::Inoltrato>) {
          return wrapped_text("[inoltrato]", *v.inner);
        } else if constexpr (std::is_same_v<T, B::DaUnAgente>) {
          return wrapped_text("[scritto da un agente]", *v.inner);
        } else if constexpr (std::is_same_v<T, B::Elimina>) {
          return std::string("[un messaggio e stato eliminato — questa versione lo mostra ancora]");
        } else if constexpr (std::is_same_v<T, B::Timer>) {
          if (v.seconds == 0) {
            return std::string("[l'altra persona ha disattivato la scomparsa dei messaggi — questa versione non la gestisce]");
          }
          return fmt::format(
              "[l'altra persona ha impostato la scomparsa dei messaggi a {} secondi — **questa versione non li cancellera**]",
              v.seconds);
        } else if constexpr (std::is_same_v<T, B::NienteSchermate>) {
          return std::string(v.attivo ? "Ha chiesto di non fare schermate di questa conversazione. **Questa versione non puo' impedirle.**"
                                      : "Ha tolto la richiesta di non fare schermate.");
        } else if constexpr (std::is_same_v<T, B::SchermataFatta>) {
          return std::string("Ha fatto una schermata di questa conversazione.");
        } else if constexpr (std::is_same_v<T, B::NonSiApre>) {
          return std::string("[una tua consegna non si e potuta aprire dall'altra parte: non e stata letta, riscrivila]");
        } else if constexpr (std::is_same_v<T, B::Pausa>) {
          if (v.fino_ms) {
            return std::string(
                "Ha messo la conversazione in pausa. Questa versione non sa fermare la scrittura: cio' che scrivi adesso "
                "arriva, e lo leggera' alla ripresa.");
          }
          return std::string("Ha ripreso la conversazione.");
        } else if constexpr (std::is_same_v<T, B::Sfondo>) {
          if (v.sfondo) return std::string("Ho messo uno sfondo per la nostra chat: aggiorna Morvane per vederlo");
          return std::string{};
        } else if constexpr (std::is_same_v<T, B::Sync>) {
          return sync_text(v);
        } else {
          // Takes each type not named above: a new body type compiles without a branch of its own
          // and shows an empty line.
          return std::string{};
        }
      },
      body.value);
}

// Chosen by the kind of body, with none of its words, because the envelope carries this text
// outside the encrypted payload. An agent's wrapper is looked through, so it gives the line of
// what it holds.
std::optional<std::string> generic_fallback_text(const MessageBody& body) {
  if (const auto* text = std::get_if<B::Text>(&body.value)) {
    if (text->chiamata) return std::string{};
    return std::nullopt;
  }
  if (const auto* agent = std::get_if<B::DaUnAgente>(&body.value)) return generic_fallback_text(*agent->inner);
  // The kind of a body that gets here must have its testo_generico set.
  return std::string(*genere_del_corpo(body).testo_generico);
}

std::optional<std::string> inner_body_text(const MessageBody& body) {
  auto t = fallback_text_for_body(body);
  // Only an absent line falls back to the preview: a plain "ciao" gives "ciao", while an empty
  // line stays empty and ends as absent below.
  if (!t) t = body_preview_text(body);
  if (detail::trim_white_space(*t).empty()) return std::nullopt;
  return t;
}

// The body's own words without any notice about versions; wrappers give the preview of what they
// hold, and types with no words an empty string.
std::string body_preview_text(const MessageBody& body) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, B::Text> || std::is_same_v<T, B::Attachment> || std::is_same_v<T, B::Edit>) {
          return v.text;
        } else if constexpr (std::is_same_v<T, B::Reaction>) {
          return v.emoji;
        } else if constexpr (std::is_same_v<T, B::Contatto>) {
          return v.nome;
        } else if constexpr (std::is_same_v<T, B::Sticker>) {
          return v.emoji.value_or("Sticker");
        } else if constexpr (std::is_same_v<T, B::Inoltrato> || std::is_same_v<T, B::DaUnAgente> ||
                             std::is_same_v<T, B::Sync>) {
          return body_preview_text(*v.inner);
        } else {
          return {};
        }
      },
      body.value);
}

// Without an offset the time is told in Central European time, the same for whoever reads it.
std::optional<std::string> expiring_file_text(const AttachmentRef& attachment, std::optional<std::int16_t> utc_offset_min,
                                              bool group) {
  if (!attachment.scade_alle_ms) return std::nullopt;
  return fmt::format("{} un file disponibile fino a {}: aggiorna Morvane per vederlo.", group ? "Ho mandato" : "Ti ho mandato",
                     local_time_text(*attachment.scade_alle_ms, utc_offset_min));
}

std::string view_once_text(bool video, std::uint32_t count, bool group) {
  // Counts of 0 and 1 read the same, "una volta".
  std::string times = count <= 1 ? std::string("una volta") : fmt::format("{} volte", count);
  return fmt::format("{} {} da vedere {}: aggiorna Morvane per {}", group ? "Ho mandato" : "Ti ho mandato",
                     video ? "un video" : "una foto", times, video ? "vederlo" : "vederla");
}

std::string local_time_text(std::uint64_t time_ms, std::optional<std::int16_t> offset_min) {
  using namespace std::chrono;
  auto s = static_cast<std::int64_t>(time_ms / 1000);
  std::int64_t offset = offset_min ? std::int64_t{*offset_min} * 60 : cet_offset_seconds(s);
  // The instant is moved by the offset and then read as if it were UTC: time 0 with an offset of
  // 60 minutes gives "1 gennaio alle 1:00".
  auto local = sys_seconds{seconds{s + offset}};
  // Rounded down, not towards zero, so a local time before 1970 keeps a positive hour: time 0 at
  // -60 minutes is 23:00 on 31 December.
  auto day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss<seconds> time{local - day};
  return fmt::format("{} {} alle {}:{:02}", static_cast<unsigned>(date.day()),
                     kMonths[static_cast<unsigned>(date.month()) - 1], time.hours().count(), time.minutes().count());
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} byte", bytes);
  if (bytes < 1'048'576) {
    // In the default rounding mode halves go to the even number: 1536 and 2560 bytes both read "2
    // kB".
    return fmt::format("{} kB", static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0)));
  }
  // Rounded once, in whole tenths, so a carry reaches the units by itself: 1'572'864 bytes make 15
  // tenths, "1.5 MB".
  auto tenths = static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(bytes) * 10.0 / 1'048'576.0));
  return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

std::string duration_text(std::uint32_t ms) {
  // Rounded up, so a recording of 1 ms shows 0:01 and one of 61'200 ms shows 1:02. Adding the one
  // after the division cannot overflow, as adding 999 before it could.
  std::uint32_t s = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

bool mime_is_video(std::string_view mime) {
  if (mime.size() < 6) return false;
  // The seventh byte must start a character, not continue one.
  if (mime.size() > 6 && (static_cast<unsigned char>(mime[6]) & 0xC0) == 0x80) return false;
  constexpr std::string_view prefix = "video/";
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = mime[i];
    // Only ASCII letters are folded, by hand, so the locale has no say: "VIDEO/mp4" matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

namespace {

// The end of the text counts as a boundary, so a range may reach it. The position must not be past
// the end.
bool starts_character(std::string_view text, std::size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

// Wrappers are followed down to the body they hold, so a forwarded reply still gives the id it
// answers.
std::optional<std::string> body_reply_to(const MessageBody& body) {
  if (const auto* inner = wrapped_body(body)) return body_reply_to(*inner);
  if (const auto* t = std::get_if<B::Text>(&body.value)) return t->reply_to;
  if (const auto* a = std::get_if<B::Attachment>(&body.value)) return a->reply_to;
  return std::nullopt;
}

// The pointer leads into the given body and lasts no longer than it does; null when the innermost
// body has no attachment.
const AttachmentRef* body_attachment_ref(const MessageBody& body) {
  if (const auto* inner = wrapped_body(body)) return body_attachment_ref(*inner);
  if (const auto* a = std::get_if<B::Attachment>(&body.value)) return &a->attachment;
  if (const auto* s = std::get_if<B::Sticker>(&body.value)) return &s->attachment;
  if (const auto* c = std::get_if<B::Cronologia>(&body.value)) return &c->attachment;
  return nullptr;
}

// The pointers lead into the innermost text's own list, in its order, and last as long as the
// body. Mentions that do not fit are left out, not corrected.
std::vector<const Menzione*> valid_mentions(const MessageBody& body) {
  const MessageBody* innermost = &body;
  while (const auto* inner = wrapped_body(*innermost)) innermost = inner;
  std::vector<const Menzione*> out;
  const auto* text = std::get_if<B::Text>(&innermost->value);
  if (text == nullptr) return out;
  const std::string_view t = text->text;
  for (const auto& m : text->menzioni) {
    // Positions count bytes and the end is excluded. These checks come first because they keep
    // both positions within the text for the next line.
    if (m.indirizzo.empty() || m.inizio >= m.fine || m.fine > t.size()) continue;
    // A range may not cut a character: over the two bytes of "è", 0 to 2 is kept and 1 to 2
    // dropped.
    if (!starts_character(t, m.inizio) || !starts_character(t, m.fine)) continue;
    out.push_back(&m);
  }
  return out;
}

std::string_view story_kind_text(TipoStoria kind) {
  // With no default, a compiler can warn of a kind not listed; a value outside the list reads as
  // "foto".
  switch (kind) {
    case TipoStoria::Video: return "video";
    case TipoStoria::Testo: return "testo";
    case TipoStoria::Sconosciuto: return "sconosciuto";
    case TipoStoria::Foto: break;
  }
  return "foto";
}

}  // namespace qv::protocol
