/*
 * Decides whether GL is drawn in software. probe_renderer looks for a render node first, which
 * needs no GL at all, and only then opens a context without a window to read the renderer's name.
 * Once a node exists, only a name with a known software prefix gives software.
 */
#include "sistema/resa.hpp"

#include <array>
#include <optional>
#include <system_error>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace qv::desktop {
namespace {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code errore;
  for (std::filesystem::directory_iterator i(dri, errore), fine; !errore && i != fine; i.increment(errore)) {
    // /dev/dri/renderD128 counts, card0 does not; a missing folder ends as no node, without an
    // exception.
    if (i->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The renderer of a context on a display with no window, which is the GL Mesa gives a program
// that draws off screen, as WebKit's compositor does.
std::optional<std::string> ask_renderer() {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return std::nullopt;
  EGLDisplay schermo = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (schermo == EGL_NO_DISPLAY || eglInitialize(schermo, nullptr, nullptr) == EGL_FALSE) return std::nullopt;
  std::optional<std::string> nome;
  constexpr std::array<EGLint, 3> kVersione{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE) {
    if (EGLContext contesto = eglCreateContext(schermo, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kVersione.data());
        contesto != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(schermo, EGL_NO_SURFACE, EGL_NO_SURFACE, contesto) == EGL_TRUE) {
        if (const auto* detto = glGetString(GL_RENDERER)) nome = reinterpret_cast<const char*>(detto);
        // Released before it is destroyed: EGL puts off destroying a context that is still
        // current.
        eglMakeCurrent(schermo, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(schermo, contesto);
    }
  }
  eglTerminate(schermo);
  return nome;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Prefixes are compared because Mesa adds details after the name, such as the LLVM version after
  // "llvmpipe".
  return renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe") ||
         renderer.starts_with("Software Rasterizer");
}

Resa probe_renderer(const std::filesystem::path& dri) {
  if (!has_render_node(dri)) return {.software = true, .quale = "nessun nodo di resa in " + dri.string()};
  auto nome = ask_renderer();
  if (!nome) return {.software = false, .quale = "GL senza nome del renderer"};
  return {.software = is_software_renderer(*nome), .quale = *nome};
}

}  // namespace qv::desktop
