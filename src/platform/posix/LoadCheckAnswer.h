#pragma once

#include <cstddef>
#include <string>

// How a load-check program answers the application that runs it: its last
// line says "loaded" or why not, and its status which of the two, or that the
// plug-in could not be checked at all. Plain C++ with no JUCE, for the small
// load-check programs of both systems and for the application's side.

enum class LoadCheckStatus { loaded = 0, notLoaded = 1, usage = 2, notChecked = 3 };

/** How long a plug-in may take to load. */
constexpr int loadCheckLimitSeconds = 10;

/** The most of an answer the application reads. */
constexpr std::size_t loadCheckAnswerLimit = 4096;

/** Moves the answer channel, the program's standard output, to a descriptor
    of its own that no program started later inherits, and gives standard
    input, output and error /dev/null: what a plug-in prints goes nowhere, so
    it neither mixes with the answer nor holds the application up. The
    channel, or -1 when that could not be done. */
int takeAnswerChannel();

/** Writes `line` and a newline into `channel` and ends the process at once
    with `status`, running no exit handler: a plug-in's static destructors
    must not turn a load that has been told into a crash. */
[[noreturn]] void answer (int channel, const std::string& line, LoadCheckStatus status);
