// Whether GL is software decides how the pages are drawn: told from the render nodes and from
// the renderer Mesa's EGL names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "sistema/resa.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

TEST(Resa, MesasSoftwareRasterizersAreToldFromAGpusRenderer) {
  struct Caso {
    std::string_view renderer;
    bool software;
  };
  for (const auto& [renderer, software] : {
           Caso{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
           Caso{"softpipe", true},
           Caso{"Software Rasterizer", true},
           Caso{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
           // A GPU's driver built on LLVM names it too.
           Caso{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
           Caso{"virgl (Mesa Intel(R) UHD Graphics 620 (KBL GT2))", false},
       }) {
    EXPECT_EQ(is_software_renderer(renderer), software) << renderer;
  }
}

TEST(Resa, WithoutARenderNodeGlIsSoftwareUnasked) {
  test::Cartella dri;
  std::ofstream(dri.path() / "card0").put('\0');
  const auto resa = probe_renderer(dri.path());
  EXPECT_TRUE(resa.software);
  EXPECT_NE(resa.quale.find(dri.path().string()), std::string::npos) << resa.quale;
  EXPECT_TRUE(probe_renderer(dri.path() / "assente").software);
}

TEST(Resa, WithARenderNodeTheRendererMesaGivesDecides) {
  test::Cartella dri;
  std::ofstream(dri.path() / "renderD128").put('\0');
  // Whatever GPU this machine has, Mesa then draws through its software rasterizer.
  ASSERT_EQ(setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1), 0);
  const auto resa = probe_renderer(dri.path());
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  EXPECT_TRUE(resa.software) << resa.quale;
  EXPECT_TRUE(resa.quale.starts_with("llvmpipe") || resa.quale.starts_with("softpipe")) << resa.quale;
}

}  // namespace
}  // namespace qv::desktop
