/*
 * Builds toast documents and cuts texts to a number of UTF-8 characters, never through the middle
 * of a well-formed one. Both cutting functions share the same counting helper, and escaping comes
 * after the cut, so an entity is never split either. The two document builders pass the caller's
 * texts through the escaping function before placing them between fixed markup.
 */
#include "sistema/toast_xml.hpp"

namespace qv::desktop {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte counts as the start of a
// character.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::string_view first_chars(std::string_view testo, std::size_t n) {
  std::size_t contati = 0;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    // The cut falls where character n+1 would start. For "è!" (C3 A8 21) and n = 1, C3 is counted,
    // A8 is skipped, and 21 finds the count at 1, so the first two bytes are returned.
    if (starts_character(testo[i]) && contati++ == n) return testo.substr(0, i);
  }
  return testo;
}

}  // namespace

std::string cut_text(std::string_view testo, std::size_t n) { return std::string(first_chars(testo, n)); }

std::string xml_escape_cut(std::string_view testo, std::size_t n) {
  std::string out;
  // Limits the input, not the output: "a&b" cut to 2 gives "a&amp;", six bytes long.
  for (char c : first_chars(testo, n)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string message_toast_xml(const TestoNotifica& testo) {
  std::string xml = "<toast launch=\"";
  // The launch attribute stays present but empty when there is no tag.
  if (testo.tag) xml += xml_escape_cut(*testo.tag, 256);
  xml += "\"><visual><binding template=\"ToastGeneric\"><text>";
  xml += xml_escape_cut(testo.titolo, 64);
  xml += "</text><text>";
  xml += xml_escape_cut(testo.testo, 200);
  xml += "</text></binding></visual>";
  if (!testo.suono) xml += "<audio silent=\"true\"/>";
  xml += "</toast>";
  return xml;
}

// The button arguments match the action keys that the libnotify toasts use, "rispondi" and
// "rifiuta".
std::string call_toast_xml(std::string_view nome, bool video) {
  std::string xml =
      "<toast scenario=\"incomingCall\" launch=\"aperto\"><visual><binding template=\"ToastGeneric\"><text>";
  xml += xml_escape_cut(nome, 64);
  xml += "</text><text>";
  xml += video ? "Videochiamata in arrivo" : "Chiamata in arrivo";
  xml +=
      "</text></binding></visual><actions><action content=\"Rispondi\" arguments=\"rispondi\" "
      "activationType=\"foreground\"/><action content=\"Rifiuta\" arguments=\"rifiuta\" "
      "activationType=\"foreground\"/></actions><audio src=\"ms-winsoundevent:Notification.Looping.Call\" "
      "loop=\"true\"/></toast>";
  return xml;
}

}  // namespace qv::desktop
