#pragma once

/** The command line of the load-check programs: one binary, named by its
    absolute path (the application's way; a bare name is refused, since the
    system would look it up among its libraries), or --help / -h. False when the
    program is to end at once with `status`: 0 after printing the usage for
    --help, 2 after saying what is wrong with the command line. Plain C++
    with no JUCE, for the small load-check programs of both systems. */
bool loadCheckArguments (int argc, char** argv, int& status);
