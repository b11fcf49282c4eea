// A fresh network namespace for a test, so that its traffic stays on a
// loopback interface that nothing else shares.
#pragma once

#include <cstdint>

#include "runtime/kernel.h"

// Moves the whole test process into a new network namespace with only the
// loopback interface, up. Unprivileged, it first enters a user namespace
// in which it is root. Each call gives a namespace of its own.
void enter_fresh_network_namespace();

// The socket address of a server at a loopback address and port.
sys::sockaddr_in loopback_address(uint8_t last_byte, uint16_t port = 53);
