#pragma once
// How this machine draws GL: through its GPU, or through Mesa's software rasterizer (a virtual
// machine, a remote desktop, a display with no GPU). With the latter the windows' pages are
// drawn without accelerated compositing: that rasterizer's GL now and then crashes WebKit's
// compositor thread, and the window goes blank.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::desktop {

struct Resa {
  bool software = false;
  // Which GL draws, for the log: the renderer's name, or why none was asked.
  std::string quale;
};

// Whether a GL renderer's name is one of Mesa's software rasterizers.
bool is_software_renderer(std::string_view renderer);

// Software when `dri` holds no render node; else as the renderer Mesa's EGL gives names it. A
// renderer that cannot be asked is taken for a GPU's: nothing says it is software.
Resa probe_renderer(const std::filesystem::path& dri = "/dev/dri");

}  // namespace qv::desktop
