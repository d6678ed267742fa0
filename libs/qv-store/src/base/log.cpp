/*
 * Sends each log event to the sink the process has set, or to stderr when none is set.
 */
#include "qv/store/base/log.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace qv::store {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink log_sink_set(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void log_event(const LogEvent& event) {
  // The sink runs with the mutex held, so it must not call log_event or log_sink_set itself.
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(event);
    return;
  }
  fmt::print(stderr, "{} level={} message=\"{}\" error=\"{}\"\n", event.target, event.level, event.message,
             event.error);
}

}  // namespace qv::store
