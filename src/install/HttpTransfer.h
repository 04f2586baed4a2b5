#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One HTTP request through libcurl, with the body handed over as it arrives.
    The download job drives curl itself rather than through juce::URL: that
    stream copies every block through a buffer it shifts on each read, and a
    read blocks until its whole block has come, so a cancel request would wait
    for a stalled server. */
class HttpTransfer
{
public:
    struct Request
    {
        juce::String url;
        juce::String postBody;             // sent as a POST when not empty
        juce::StringArray headers;         // "Name: value"
        int connectTimeoutMs = 15000;
        long bufferSize = 65536;           // the most the body handler gets at once
    };

    struct Outcome
    {
        bool connected = false;            // a response began
        bool complete = false;             // the whole body arrived as the server sent it
        bool cancelled = false;            // shouldCancel said so
        int status = 0;
    };

    /** Called when the body begins (or at the end, when there is none), with
        the final response's status and headers; false stops the transfer. */
    std::function<bool (int status, const juce::StringPairArray& headers)> onResponse;

    /** Each piece of the body; false stops the transfer. */
    std::function<bool (const char* data, size_t size)> onData;

    /** Asked often during the transfer; true stops it. */
    std::function<bool()> shouldCancel;

    Outcome perform (const Request& request);

private:
    static size_t headerCallback (char* data, size_t size, size_t count, void* self);
    static size_t writeCallback (char* data, size_t size, size_t count, void* self);
    static int progressCallback (void* self, long long, long long, long long, long long);

    bool beginBody();

    void* curl = nullptr;
    juce::StringPairArray responseHeaders;
    bool bodyBegun = false;
    bool stopped = false;
};
