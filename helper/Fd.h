/*
 * Owns one file descriptor: a move leaves the source at -1, which reset() skips, so the number is
 * closed by its last holder alone.
 */
#pragma once

#include <unistd.h>

/** An open file descriptor, closed when it goes. */
class Fd
{
public:
    explicit Fd (int descriptor = -1) noexcept : fd (descriptor) {}
    ~Fd() { reset(); }

    Fd (Fd&& other) noexcept : fd (other.fd) { other.fd = -1; }
    Fd& operator= (Fd&& other) noexcept
    {
        /* Without this test a self-move would close the descriptor it keeps. */
        if (this != &other)
        {
            reset();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }

    Fd (const Fd&) = delete;
    Fd& operator= (const Fd&) = delete;

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }

    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd;
};
