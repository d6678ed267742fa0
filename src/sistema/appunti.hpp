#pragma once
// The system clipboard: copies marked as secret for clipboard managers, reads of the text
// someone else left there, and emptying it later only when nothing has changed it since.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

struct TestoDegliAppunti {
  std::optional<std::string> testo;  // none: no text, or longer than asked
  // Missing only when the clipboard holds no text at all.
  std::optional<std::uint32_t> numero;
  bool operator==(const TestoDegliAppunti&) const = default;
};

// Every operation blocks until it is done; none may run on the thread of the interface's loop
// while that loop waits for it.
class Appunti {
 public:
  virtual ~Appunti() = default;
  // The clipboard's change number right after the copy.
  [[nodiscard]] virtual std::expected<std::uint32_t, std::string> copy_text_to_clipboard(std::string_view testo) = 0;
  // At most `massimo` UTF-16 units; a longer text reads as none.
  [[nodiscard]] virtual std::expected<TestoDegliAppunti, std::string> read_clipboard_text(std::size_t massimo) = 0;
  // Empties the clipboard only when it still holds the copy of that change number.
  [[nodiscard]] virtual std::expected<bool, std::string> clear_clipboard_if_unchanged(std::uint32_t numero) = 0;
};

// A thread of its own waits the delay on the clock, then empties the clipboard if it still
// holds that copy. Failures are only written to standard error.
void schedule_clipboard_wipe(std::shared_ptr<Appunti> appunti, std::uint32_t numero, esecuzione::Durata ritardo,
                             std::shared_ptr<esecuzione::Orologio> orologio);

inline constexpr std::size_t kMassimoDegliAppunti = 1'048'576;  // bytes of UTF-8
inline constexpr std::chrono::seconds kSvuotamentoDelCodice{300};

// "qvlink2:" in any case and one or more hex digits, blanks around allowed.
bool is_device_link_code(std::string_view testo);

// What the interface's copy does: false for an empty text; a device-link code is wiped
// again after five minutes unless something else was copied meanwhile.
[[nodiscard]] std::expected<bool, std::string> run_desktop_copia(const std::shared_ptr<Appunti>& appunti, std::string_view testo,
                                                                 const std::shared_ptr<esecuzione::Orologio>& orologio);

}  // namespace qv::desktop
