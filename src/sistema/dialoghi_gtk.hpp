#pragma once
// The file dialogs as GTK's native chooser, each in a process of its own. A chooser opens and
// closes every file of the folder it lists to guess its type, and in the program's process each
// close would drop every POSIX lock SQLite holds on the store, whatever path reached its files:
// so the program starts itself again as the dialog's process, which holds none of them, and reads
// back the path chosen there. Local files only; the save dialog asks nothing about a name that
// exists (the save never replaces a file) and gives a typed name without an extension the
// proposal's.

#include <filesystem>
#include <span>
#include <string_view>

#include "sistema/dialoghi.hpp"

namespace qv::desktop {

// The first option of the dialog's process: then "apri", or "salva" and the proposed name. The
// path chosen goes out on descriptor 3, nothing for a cancel.
inline constexpr std::string_view kOpzioneDelDialogo = "--dialogo-dei-file";

class DialoghiGtk final : public DialoghiFile {
 public:
  // `programma` is this program, started with kOpzioneDelDialogo for each dialog.
  explicit DialoghiGtk(std::filesystem::path programma) : programma_(std::move(programma)) {}
  PercorsoDelDialogo pick_file_to_open() override;
  PercorsoDelDialogo pick_file_to_save(std::string_view nome_proposto) override;

 private:
  std::filesystem::path programma_;
};

// The dialog's process, given the options after kOpzioneDelDialogo: its exit status.
int run_dialog_process(std::span<char* const> opzioni);

}  // namespace qv::desktop
