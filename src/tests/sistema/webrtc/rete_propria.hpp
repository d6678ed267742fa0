#pragma once
// A test of what a program sends on the LAN runs in a network of its own: a network namespace,
// made without privilege, whose loopback alone carries multicast. What it searches for or sends
// to the LAN's groups stays there, and the machine's own network, and every other test on it, is
// left as it was.

namespace qv::desktop::test {

// This test again, in a network of its own; its exit status, -1 when it did not start or exit.
int run_in_a_network_of_its_own();

// Whether this process is that run.
bool in_a_network_of_its_own();

// Its loopback up, multicast on; false when it could not be brought up, or this is not that run,
// whose machine's loopback is not for a test to change.
bool bring_up_the_loopback_with_multicast();

}  // namespace qv::desktop::test
