#pragma once

#include <string>
#include <vector>

/** Compares dotted version numbers part by part as numbers ("0.1.10" is newer
    than "0.1.4", "0.1.04" equals "0.1.4", a missing part counts as 0, each part
    is read by its leading digits the way atoi reads it), free of the
    framework, so that the privileged helper orders versions as the
    application does. Negative when a is older than b, 0 when equal, positive
    when newer. */
int compareVersionTexts (const std::string& a, const std::string& b);
