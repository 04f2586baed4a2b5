#pragma once

#include <string>

/** One line of the request log: "ADDRESS METHOD PATH STATUS". The path is the
    decoded one, so it may hold any byte: control characters, a backslash and
    everything outside printable ASCII are written as \xNN, so that a request
    always makes exactly one line and no line can be forged. */
std::string requestLogLine (const std::string& address, const std::string& method,
                            const std::string& path, int status);
