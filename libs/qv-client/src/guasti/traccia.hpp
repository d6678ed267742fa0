#pragma once
// The panicking thread's backtrace as text, one `file: "PATH", line: N` per frame with a known
// source position, as the report's builder reads it.

#include <string>

namespace qv::client::guasti {

// Makes the reader of the program's line tables, once; a panic must not be the first to need it.
void prepare_backtrace();
// Empty when no reader could be made.
std::string capture_backtrace();

}  // namespace qv::client::guasti
