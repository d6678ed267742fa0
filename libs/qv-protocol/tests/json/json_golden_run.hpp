#pragma once
// How a golden case runs for each record of the golden file. The reads and writes of every
// record are most of the goldens' code, so they are instantiated in groups of records in files
// of their own (json_golden_*.cpp):
// a record the table names and no group instantiates fails the link.

#include <string>

namespace qv::protocol::json::goldens {

// The record read from the input in the given form ("text", "buffered" or "parsed"): its error
// text, or "ok " and the record written back.
template <class T>
std::string run(const std::string& form, const std::string& input);

// A whole text as a parsed value, written back.
std::string run_value(const std::string&, const std::string& input);

}  // namespace qv::protocol::json::goldens
