#pragma once

#include <juce_core/juce_core.h>

namespace httplib { struct Response; }

/** Makes the answer a failure: the status and the JSON {"error": CODE} that
    every failure of the service carries. */
void sendError (httplib::Response& res, int status, const juce::String& code);
