#pragma once
// The check of one kind of message body in every form (message_body_forms.hpp). Each kind's
// check is instantiated in the file of its group of kinds (message_body_matrix_*.cpp), so that
// no one file compiles them all; a kind left out of every group fails to link.

#include <cstddef>

namespace qv::protocol::test {

template <std::size_t I>
void check_kind();

}  // namespace qv::protocol::test
