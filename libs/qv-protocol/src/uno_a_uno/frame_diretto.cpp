/*
 * Instantiates the JSON codec of FrameDiretto in this translation unit and offers it as two plain
 * functions that turn a frame into text and back.
 */
#include "qv/protocol/uno_a_uno/frame_diretto.hpp"

#include "qv/protocol/json/declared.hpp"

template struct qv::protocol::json::DeclaredCodec<qv::protocol::FrameDiretto>;

namespace qv::protocol {

std::string serialize_frame_diretto(const FrameDiretto& frame) { return json::to_json(frame); }

json::Result<FrameDiretto> parse_frame_diretto(std::string_view text) { return json::from_json<FrameDiretto>(text); }

}  // namespace qv::protocol
