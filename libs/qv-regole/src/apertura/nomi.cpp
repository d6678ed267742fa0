/*
 * Builds a file name that Windows accepts from a given name and an opening verdict. The part after
 * the last dot is replaced by the verdict's extension: "a.pdf.exe" judged as pdf becomes
 * "a.pdf.pdf".
 */
#include "qv/regole/apertura/nomi.hpp"

#include <algorithm>

#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

constexpr std::string_view kForbidden = "<>:\"/\\|?*";

bool is_reserved_device_name(std::string_view stem) {
  // Judged up to the first dot and without trailing blanks, so "con .tar" counts as CON.
  auto base = stem.substr(0, stem.find('.'));
  while (base.ends_with(' ')) base.remove_suffix(1);
  auto upper = upper_full(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  auto last = std::string_view(upper).substr(3);
  // Four characters: the digit, or one of the superscript digits.
  if (last.size() == 1) return last[0] >= '0' && last[0] <= '9';
  return last == "\u00b9" || last == "\u00b2" || last == "\u00b3";
}

}  // namespace

std::string windows_safe_file_name(std::string_view name, const EsitoApertura& verdict) {
  auto stem = name.substr(0, name.rfind('.'));
  std::string cleaned;
  for (std::size_t pos = 0; pos < stem.size();) {
    char32_t c = next_code_point(stem, pos);
    if (is_format(c)) continue;
    // Path separators are replaced here too: "..\x.txt" judged as txt gives ".._x.txt".
    if (is_c0_or_c1(c) || (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos)) {
      cleaned.push_back('_');
    } else {
      append_utf8(cleaned, c);
    }
  }
  // Trimming follows the cleaning, since dropped format characters can leave blanks at the ends,
  // and precedes the device name test, which must see the final stem.
  auto result = trim_start_where(cleaned, is_white_space);
  while (!result.empty() && (result.back() == '.' || result.back() == ' ')) result.remove_suffix(1);
  std::string out;
  if (result.empty()) {
    out = kNomeDiRiserva;
  } else {
    if (is_reserved_device_name(result)) out.push_back('_');
    out.append(result);
  }
  return out.append(".").append(extension_of(verdict));
}

}  // namespace qv::regole
