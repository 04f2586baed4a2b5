/*
 * Puts the code into a one-field JSON object, written on one line, and sets it with the status.
 */
#include "ErrorAnswer.h"

#include <httplib.h>

void sendError (httplib::Response& res, int status, const juce::String& code)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("error", code);
    res.status = status;
    res.set_content (juce::JSON::toString (juce::var (object), true).toStdString(), "application/json");
}
