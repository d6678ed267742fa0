/*
 * Walks the stack with libbacktrace and renders it as text, using a state that prepare_backtrace
 * publishes through an atomic and capture_backtrace only reads, so a capture without a prior
 * prepare yields an empty string.
 */
#include "guasti/traccia.hpp"

#include <backtrace.h>

#include <atomic>
#include <mutex>

namespace qv::client::guasti {
namespace {

std::atomic<backtrace_state*> stato_della_traccia{nullptr};

void ignore_backtrace_error(void*, const char*, int) {}

int append_frame(void* dati, std::uintptr_t, const char* file, int riga, const char*) {
  auto& testo = *static_cast<std::string*>(dati);
  // Zero tells libbacktrace to go on: a frame with no source file is skipped, not the end of the
  // walk.
  if (file == nullptr) return 0;
  testo += "file: \"";
  testo += file;
  testo += "\", line: ";
  testo += std::to_string(riga < 0 ? 0 : riga);
  testo += '\n';
  return 0;
}

}  // namespace

void prepare_backtrace() {
  static std::once_flag una_volta;
  std::call_once(una_volta, [] {
    stato_della_traccia.store(backtrace_create_state(nullptr, 1, &ignore_backtrace_error, nullptr));
  });
}

std::string capture_backtrace() {
  auto* stato = stato_della_traccia.load();
  if (stato == nullptr) return {};
  std::string testo;
  backtrace_full(stato, 0, &append_frame, &ignore_backtrace_error, &testo);
  return testo;
}

}  // namespace qv::client::guasti
