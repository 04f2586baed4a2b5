#pragma once

#include <string>
#include <string_view>
#include <vector>

/** How large a request head may grow, as nginx's defaults have it
    (large_client_header_buffers 4 8k): a request line or header line of at
    most 8 KB with its line break, at most 32 KB in all, and at most 100
    header fields. */
struct HeadLimits
{
    size_t lineBytes = 8192;
    size_t headBytes = 32768;
    size_t fields = 100;
};

/** What the first bytes of a connection's input say about the request head
    they begin with, read the way the HTTP layer reads it: lines end with a
    line feed, only lines ending with CR LF are header fields, and a line that
    is only CR LF ends the head. */
struct RequestHead
{
    enum class Verdict
    {
        incomplete,        // no end of the head yet, and no limit passed
        complete,
        uriTooLong,        // the request line passes its limit
        fieldsTooLarge,    // a header line, the whole head or the number of fields passes its limit
        badLength          // Content-Length fields that are no number or disagree
    };

    Verdict verdict = Verdict::incomplete;

    /** The bytes of the head, its closing blank line included, when complete. */
    size_t length = 0;

    /** The values of the Range fields, and where their lines are in the head
        (offset and length, in order), so that they can be taken out. */
    std::vector<std::string> ranges;
    std::vector<std::pair<size_t, size_t>> rangeLines;

    /** The method and the target of the request line, when the scan got that far. */
    std::string method, target;
};

/** Scans `bytes`, which begin at the start of a request. */
RequestHead scanRequestHead (std::string_view bytes, const HeadLimits& limits);
