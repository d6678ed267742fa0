/*
 * Finds out whether a PulseAudio server accepts a connection in the given time, by turning a
 * private main loop by hand until the context is ready, has failed or the deadline passes.
 */
#include "sistema/server_del_suono.hpp"

#include <pulse/context.h>
#include <pulse/mainloop.h>

namespace qv::desktop {

bool server_del_suono_risponde(std::chrono::milliseconds attesa) {
  pa_mainloop* ciclo = pa_mainloop_new();
  if (ciclo == nullptr) return false;
  pa_context* contesto = pa_context_new(pa_mainloop_get_api(ciclo), "morvane");
  bool pronto = false;
  // As the elements connect: the server may be started for the session where it starts so.
  if (contesto != nullptr && pa_context_connect(contesto, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
    const auto fine = std::chrono::steady_clock::now() + attesa;
    for (;;) {
      const pa_context_state_t stato = pa_context_get_state(contesto);
      pronto = stato == PA_CONTEXT_READY;
      if (pronto || !PA_CONTEXT_IS_GOOD(stato)) break;
      const auto resta = std::chrono::duration_cast<std::chrono::microseconds>(fine - std::chrono::steady_clock::now());
      // Each round may wait only for the time still left, in microseconds, so a run of small
      // events does not restart the wait.
      if (resta.count() <= 0 || pa_mainloop_prepare(ciclo, static_cast<int>(resta.count())) < 0 ||
          pa_mainloop_poll(ciclo) < 0 || pa_mainloop_dispatch(ciclo) < 0) {
        break;
      }
    }
    pa_context_disconnect(contesto);
  }
  // The context uses the loop's API, so it is released before the loop.
  if (contesto != nullptr) pa_context_unref(contesto);
  pa_mainloop_free(ciclo);
  return pronto;
}

}  // namespace qv::desktop
