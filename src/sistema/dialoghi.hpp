#pragma once
// The system's file dialogs: one existing file to send, or where to save an attachment. A
// cancel gives nothing, which is no failure. The program runs GTK's native chooser; tests
// answer from a script.

#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop {

using PercorsoDelDialogo = std::expected<std::optional<std::filesystem::path>, std::string>;

class DialoghiFile {
 public:
  virtual ~DialoghiFile() = default;
  // Blocks until the user closes the dialog.
  virtual PercorsoDelDialogo pick_file_to_open() = 0;
  virtual PercorsoDelDialogo pick_file_to_save(std::string_view nome_proposto) = 0;
};

// Each dialog takes the next answer of the script; an empty script cancels.
class DialoghiScritti final : public DialoghiFile {
 public:
  void answer(PercorsoDelDialogo risposta);
  PercorsoDelDialogo pick_file_to_open() override;
  PercorsoDelDialogo pick_file_to_save(std::string_view nome_proposto) override;
  std::vector<std::string> proposti();

 private:
  PercorsoDelDialogo next();
  std::mutex mutex_;
  std::deque<PercorsoDelDialogo> copione_;
  std::vector<std::string> proposti_;
};

// A driven program's dialogs: each takes the first line of the file and leaves the others; an
// empty line, or no line, cancels.
class DialoghiDaCopione final : public DialoghiFile {
 public:
  explicit DialoghiDaCopione(std::filesystem::path copione) : copione_(std::move(copione)) {}
  PercorsoDelDialogo pick_file_to_open() override;
  PercorsoDelDialogo pick_file_to_save(std::string_view nome_proposto) override;

 private:
  PercorsoDelDialogo next();
  std::mutex mutex_;
  std::filesystem::path copione_;
};

// The dialogs of this program; until one is set, every dialog is cancelled.
void set_file_dialogs(std::shared_ptr<DialoghiFile> dialoghi);
std::shared_ptr<DialoghiFile> file_dialogs();

// The extension a typed name without one takes: what follows the proposal's last ".".
std::optional<std::string> default_extension(std::string_view nome_proposto);

}  // namespace qv::desktop
