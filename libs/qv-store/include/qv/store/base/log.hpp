#pragma once
// The store's only log events; they go to standard error unless a sink is installed.

#include <functional>
#include <string>

namespace qv::store {

struct LogEvent {
  std::string level;
  std::string target;
  std::string message;
  // The event's `error` field.
  std::string error;
};

using LogSink = std::function<void(const LogEvent&)>;

// Installs a sink for the process (an empty one restores standard error); returns the old one.
LogSink log_sink_set(LogSink sink);
void log_event(const LogEvent& event);

}  // namespace qv::store
