#pragma once
// What a copy of the store's write-ahead log into its file is about to read. A log cut under the
// run and written again past where it ended, by a commit that only knows the frames its index
// counts, keeps a gap that reads as zeros, not as a read error: a copy would fold those zero
// pages into the file without a word. So the frames still to be copied are read first, against
// the log's own header.

#include <string_view>

namespace qv::store {

// False when a frame the index counts and has not copied yet is missing from the log, or is not
// of the log's current round: its salts are not the header's, or the header is not a log's. True
// when every such frame is the log's own, and when nothing can be told: no index to read, or an
// index that started a new round each time it was read.
[[nodiscard]] bool frames_to_copy_are_the_logs(std::string_view store_path);

}  // namespace qv::store
