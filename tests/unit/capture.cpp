#include "capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

std::string captured_output(const std::function<void()>& body) {
    std::fflush(stdout);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    std::string bytes;
    // The reader drains the pipe while body writes, so output of any length fits.
    std::thread reader([&] {
        char chunk[4096];
        ssize_t got;
        while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, got);
    });
    int saved = dup(1);
    dup2(pipe_ends[1], 1);
    close(pipe_ends[1]);
    body();
    dup2(saved, 1);
    close(saved);
    reader.join();
    close(pipe_ends[0]);
    return bytes;
}
