#pragma once
// The clipboard of the owner window's display through GTK. Clipboard managers that honour
// the "x-kde-passwordManagerHint" target keep our copies out of their history; a copy is
// unchanged while this program still owns the clipboard with it.

#include <memory>

#include "sistema/appunti.hpp"

typedef struct _GtkWidget GtkWidget;

namespace qv::desktop {

class AppuntiGtk final : public Appunti {
 public:
  // Every operation is carried to the thread that runs GTK's default main context and waits
  // for it there; that loop must be running. Without a window nothing is copied.
  explicit AppuntiGtk(GtkWidget* finestra);
  ~AppuntiGtk() override;

  [[nodiscard]] std::expected<std::uint32_t, std::string> copy_text_to_clipboard(std::string_view testo) override;
  [[nodiscard]] std::expected<TestoDegliAppunti, std::string> read_clipboard_text(std::size_t massimo) override;
  [[nodiscard]] std::expected<bool, std::string> clear_clipboard_if_unchanged(std::uint32_t numero) override;

  struct Stato;

 private:
  GtkWidget* finestra_;
  std::shared_ptr<Stato> stato_;
};

}  // namespace qv::desktop
