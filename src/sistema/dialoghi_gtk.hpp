#pragma once
// The file dialogs as GTK's native chooser, run on the thread of GTK's default main context
// while the caller waits. Local files only; the save dialog asks nothing about a name that
// exists (the save never replaces a file) and gives a typed name without an extension the
// proposal's.

#include "sistema/dialoghi.hpp"

namespace qv::desktop {

class DialoghiGtk final : public DialoghiFile {
 public:
  PercorsoDelDialogo pick_file_to_open() override;
  PercorsoDelDialogo pick_file_to_save(std::string_view nome_proposto) override;
};

}  // namespace qv::desktop
