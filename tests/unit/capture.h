// Test helpers around the process's own descriptors.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

// Runs body with descriptor 1 writing into a pipe and gives back every
// byte that reached it.
std::string captured_output(const std::function<void()>& body);

// The lowest descriptor number that is free now: it grows when a
// descriptor is left open.
inline int lowest_free_descriptor() {
    int probe = dup(0);
    close(probe);
    return probe;
}
