#pragma once

#include "platform/ReadOnlyFile.h"

#include <memory>

namespace httplib { struct Request; struct Response; }

/** Puts a file of the release folder into an answer. By default the service
    streams it from the open file it was given, in blocks, never holding it
    whole, so the bytes sent are those of the very file whose digest the
    answer carries; a file changed in place meanwhile ends the answer short.
    A Range header gets what RangeAnswer says. With a front server, the answer
    instead names the file in X-Accel-Redirect under the front server's prefix
    and has an empty body: the front server sends the file itself, opened
    again by its path, and answers Range itself. */
class FileSender
{
public:
    /** An empty prefix streams; otherwise it is the front server's location
        for the release folder, such as "/_releases/". */
    FileSender (juce::File releaseFolder, juce::String accelRedirectPrefix);

    /** The requests whose Range header is answered: GET and HEAD, as RFC 9110
        has it, or any, for the download request, which a client repeats as it
        is with a Range to take the rest of a cut-off download. */
    enum class Ranges { getAndHead, anyMethod };

    /** Answers with the file opened from `path`, a file of the release folder. */
    void send (const httplib::Request& req, httplib::Response& res, std::shared_ptr<const platform::ReadOnlyFile> file,
               const juce::File& path, const char* contentType, Ranges ranges = Ranges::getAndHead) const;

private:
    juce::File root;
    juce::String prefix;
};
