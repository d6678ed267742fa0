/*
 * Builds the views of single messages from stored rows, both one-to-one and in groups. Row_view
 * fills what the two kinds share, then message_view adds the system row and link preview, and
 * group_message_view the poll and group notice. Texts that came with a message are cut or cleaned
 * on the way: preview texts through clean_one_line, link hosts through link_domain, poll texts
 * through first_scalars. Special bodies are reached through their forwarding and agent wrappers.
 */
#include "qv/varco/messaggi.hpp"

#include <algorithm>

#include "qv/protocol/messaggi/message_body.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/regole/link/url.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "nome_mostrato.hpp"

namespace qv::varco {

namespace {

// At most `n` Unicode scalar values; the text is valid UTF-8.
std::string first_scalars(std::string_view testo, std::size_t n) {
  std::size_t fine = 0;
  // Each turn takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
  // splits a character: with n = 2, "aèb" takes 1 + 2 bytes and gives "aè".
  for (std::size_t contati = 0; fine < testo.size() && contati < n; ++contati) {
    ++fine;
    while (fine < testo.size() && (static_cast<unsigned char>(testo[fine]) & 0xC0U) == 0x80U) ++fine;
  }
  return std::string(testo.substr(0, fine));
}

SistemaView only_kind(std::string kind) { return {std::move(kind), {}, {}, {}, {}, {}}; }

// A name in its display form, with the mark where that form cuts it: a row keeps a person's name as
// she read it, a cut one ending in "…", which so stays; a group's new name comes whole.
std::optional<std::string> shown_name(const std::optional<std::string>& nome) {
  return nome ? shown_name_form(*nome) : std::nullopt;
}

// One overload per kind of system row; std::visit won't compile while a kind has none. The braces
// fill SistemaView by position: kind, da, a, da_me, prima, adesso, so a value in the wrong slot of
// the same type would go unnoticed.
struct RigaInVista {
  SistemaView operator()(const protocol::RigaDiSistema::NomeCambiato& r) const {
    return {"nome_cambiato", shown_name(r.da), shown_name(r.a), {}, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::SchermataFatta& r) const {
    return {"schermata_fatta", {}, {}, r.da_me, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::DispositiviCambiati& r) const {
    return {"dispositivi_cambiati", {}, {}, {}, r.prima, r.adesso};
  }
  SistemaView operator()(const protocol::RigaDiSistema::MessaggioNonAperto&) const { return only_kind("messaggio_non_aperto"); }
  SistemaView operator()(const protocol::RigaDiSistema::SfondoComune& r) const {
    return {r.tolto ? "sfondo_comune_tolto" : "sfondo_comune_messo", {}, {}, r.da_me, {}, {}};
  }
  SistemaView operator()(const protocol::RigaDiSistema::ChiaveAccountRuotata&) const {
    return only_kind("chiave_account_ruotata");
  }
  SistemaView operator()(const protocol::RigaDiSistema::CambioChiaveNonAutorizzato&) const {
    return only_kind("cambio_chiave_non_autorizzato");
  }
};

// A group's notice: `da` is the member it tells of, `a` the group's new name.
SistemaView group_notice_view(const protocol::AvvisoDiGruppo& a) {
  using Tipo = protocol::AvvisoDiGruppo::Tipo;
  switch (a.tipo) {
    case Tipo::Uscita:
      return {"membro_uscito", a.chi, {}, {}, {}, {}};
    case Tipo::Rifiuto:
      return {"aggiunta_rifiutata", a.chi, {}, {}, {}, {}};
    case Tipo::Rinomina:
      break;
  }
  // The member's label goes through as it is; only the group's new name is put in display form.
  return {"gruppo_rinominato", a.chi, shown_name(a.nome), {}, {}, {}};
}

}  // namespace

SistemaView system_row_view(const protocol::RigaDiSistema& riga) { return std::visit(RigaInVista{}, riga.value); }

// Reduces text to one line of at most n characters, plus "…" when something visible was left out.
// Joining spaces count towards n, combining marks don't. With n = 5, "ab  cd ef" fills up at "ab
// cd"; the next letter would need 2 more, space included, so the result is "ab cd…".
std::string clean_one_line(std::string_view testo, std::size_t n) {
  std::string out;
  std::size_t caratteri = 0;
  std::size_t segni = 0;
  bool spazio = false;
  bool tagliato = false;
  for (std::size_t pos = 0; pos < testo.size();) {
    const char32_t c = regole::next_code_point(testo, pos);
    // Tested before the control characters, because line breaks and tabs are both: "a\nb" gives "a
    // b", while the other order would join it into "ab". The space is only noted here, so runs
    // shrink to one and spaces at either end are never written.
    if (regole::is_white_space(c)) {
      spazio = !out.empty();
      continue;
    }
    if (regole::is_c0_or_c1(c) || regole::is_format(c)) continue;
    const bool segno = regole::is_mark(c);
    // A mark with no character before it is dropped, and so is the fifth in a row on one
    // character. Controls and format characters skip ahead before the reset below, so slipping one
    // between marks doesn't restart the count.
    if (segno && (out.empty() || ++segni > 4)) continue;
    if (!segno) segni = 0;
    // A waiting space is paid for together with what follows it, so a cut can't leave a space
    // before the "…". A mark costs nothing by itself, so the accent on the nth letter is kept.
    const std::size_t servono = (spazio ? 1 : 0) + (segno ? 0 : 1);
    if (caratteri + servono > n) {
      tagliato = true;
      break;
    }
    if (spazio) {
      out += ' ';
      ++caratteri;
      spazio = false;
    }
    regole::append_utf8(out, c);
    if (!segno) ++caratteri;
  }
  if (tagliato) out += "\u2026";
  return out;
}

// Gives the host to show beside a preview, or an empty string when the link isn't http or https,
// has no host, or has one that can't be shown plainly.
std::string link_domain(std::string_view link) {
  const auto url = regole::parse_url(link);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host) return {};
  std::string host = regole::ascii_lower(url->host->text);
  // Only these characters pass, so a host with a colon or any non-ASCII byte gives an empty
  // string.
  const bool ammessi = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
  if (!ammessi || host.empty()) return {};
  // The part after the last dot, or the whole host when there is none. After a final dot it is
  // empty, and neither numeric test below applies.
  const auto ultima = std::string_view(host).substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
  const bool decimale = !ultima.empty() && std::all_of(ultima.begin(), ultima.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool esadecimale = ultima.size() >= 2 && ultima.starts_with("0x") &&
                           std::all_of(ultima.begin() + 2, ultima.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                           });
  // A host ending in a number is read by browsers as an IPv4 address, so it is shown only if it
  // parses as one. "nome.123" gives an empty string; a bare "0x" as last part counts as
  // hexadecimal too.
  if ((decimale || esadecimale) && !regole::IpAddress::parse(host)) return {};
  std::string_view resto = host;
  while (resto.starts_with("www.")) resto.remove_prefix(4);
  return std::string(resto);
}

namespace {

// Peels forwarding and agent wrappers in whatever order they are nested. The result refers into
// corpo and is valid only as long as corpo is.
const protocol::MessageBody& looked_through(const protocol::MessageBody& corpo) {
  if (const auto* i = std::get_if<protocol::MessageBody::Inoltrato>(&corpo.value)) return looked_through(*i->inner);
  if (const auto* a = std::get_if<protocol::MessageBody::DaUnAgente>(&corpo.value)) return looked_through(*a->inner);
  return corpo;
}

}  // namespace

SpecialeView speciale_of_body(const protocol::MessageBody& corpo) {
  const auto& interno = looked_through(corpo);
  // Plain text isn't special: the view stays empty, kind included. Bodies not handled below give
  // their kind alone.
  if (std::holds_alternative<protocol::MessageBody::Text>(interno.value)) return {};
  if (const auto* p = std::get_if<protocol::MessageBody::Posizione>(&interno.value)) {
    return {"posizione", regole::clean_visible_text(p->etichetta), p->lat, p->lon};
  }
  if (const auto* c = std::get_if<protocol::MessageBody::Contatto>(&interno.value)) {
    return {"contatto", regole::clean_visible_text(c->nome), {}, {}};
  }
  if (const auto* s = std::get_if<protocol::MessageBody::Sticker>(&interno.value)) {
    return {"sticker", s->emoji ? regole::clean_visible_text(*s->emoji) : std::nullopt, {}, {}};
  }
  return {std::string(protocol::message_body_kind(interno)), {}, {}, {}};
}

AllegatoView attachment_view_fields(const protocol::AttachmentRef& a, bool uscente) {
  AllegatoView v;
  v.filename = a.filename;
  v.mime = a.mime;
  v.size = a.size;
  if (a.voice) {
    v.durata_ms = a.voice->duration_ms;
    v.onda = a.voice->waveform;
  }
  // Only the receiving side gets the mark; a protected attachment one sent oneself isn't flagged.
  v.solo_da_guardare = a.protetto && !uscente;
  return v;
}

namespace {

void put_special(MessageView& v, const protocol::MessageBody& corpo) {
  auto s = speciale_of_body(corpo);
  v.speciale = std::move(s.speciale);
  v.speciale_testo = std::move(s.testo);
  v.speciale_lat_e6 = s.lat_e6;
  v.speciale_lon_e6 = s.lon_e6;
}

// What a one-to-one row and a group row show alike; the group id stays as the row has it.
template <class Riga, class Messaggio>
MessageView row_view(const Riga& r, const Messaggio& m, const std::string& peer) {
  MessageView v;
  v.id = r.id;
  v.uid = m.uid;
  v.peer = peer;
  v.group_id = r.group_id;
  v.outgoing = r.outgoing;
  v.body = m.body;
  // A negative time becomes 0 before the cast; -1 would otherwise turn into 18446744073709551615.
  // The expiry below is treated the same way.
  v.at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(r.at_ms, 0));
  v.state = r.state;
  v.edited = m.edited;
  v.deleted = m.deleted;
  v.forwarded = m.forwarded;
  v.reply_to = m.reply_to;
  if (r.expires_at) v.expires_at = static_cast<std::uint64_t>(std::max<std::int64_t>(*r.expires_at, 0));
  if (m.speciale) put_special(v, *m.speciale);
  return v;
}

}  // namespace

MessageView message_view(const store::StoredMessage& r) {
  const auto& m = r.message;
  auto v = row_view(r, m, m.peer);
  if (m.attachment) {
    // An attachment that is the preview's own picture is shown with the preview.
    const bool della_anteprima = m.anteprima && m.anteprima->immagine && m.anteprima->immagine->id == m.attachment->id;
    if (!della_anteprima) v.allegato = attachment_view_fields(*m.attachment, r.outgoing);
  }
  if (m.sistema) v.sistema = system_row_view(*m.sistema);
  if (m.anteprima && !m.deleted) {
    auto titolo = clean_one_line(m.anteprima->titolo, 120);
    // Without a title that survives cleaning there is no preview at all, even if the description
    // or domain would have something to show.
    if (!titolo.empty()) {
      v.anteprima = AnteprimaView{std::move(titolo), clean_one_line(m.anteprima->descrizione, 300),
                                  clean_one_line(link_domain(m.anteprima->url), 100), std::nullopt};
    }
  }
  return v;
}

MessageView group_message_view(const store::GroupMessageRow& r, const protocol::SealedGroupMessage& m) {
  auto v = row_view(r, m, m.sender);
  if (m.attachment) v.allegato = attachment_view_fields(*m.attachment, r.outgoing);
  if (m.sondaggio) {
    // The question and answers are cut by count without a "…", and answers beyond kRisposteInVista
    // are left out.
    SondaggioView s{first_scalars(m.sondaggio->domanda, kDomandaInVista), {}, m.sondaggio->multipla};
    for (const auto& o : m.sondaggio->opzioni) {
      if (s.opzioni.size() == kRisposteInVista) break;
      s.opzioni.push_back(first_scalars(o, kRispostaInVista));
    }
    v.sondaggio = std::move(s);
  }
  if (m.avviso) v.sistema = group_notice_view(*m.avviso);
  return v;
}

}  // namespace qv::varco
