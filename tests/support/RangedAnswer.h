#pragma once

#include <string>
#include <vector>

namespace test
{
    /** One run of bytes an answer carries: its Content-Range ("bytes 0-3/1264";
        empty for the whole file of a 200) and its bytes. */
    struct RangePart
    {
        std::string contentRange;
        std::string bytes;

        bool operator== (const RangePart& other) const { return contentRange == other.contentRange && bytes == other.bytes; }
    };

    /** The answer to a GET with a Range header, read raw to the connection's
        end and taken apart: what a client would make of it, and whether it
        holds together. */
    struct RangedAnswer
    {
        int status = 0;
        std::vector<std::string> contentRanges;  // every Content-Range line of the head
        std::string contentType, contentLength;  // as sent; empty when missing
        std::string body;                        // every byte after the head
        std::vector<RangePart> parts;            // the single part, the multipart parts, or the whole body of a 200

        std::string malformed;                   // why it does not hold together, whatever the file; empty when it does

        /** Why the answer is not a well-formed 200, 206 or 416 carrying exactly
            these bytes of `file`; empty when it is. */
        std::string problemWith (const std::string& file) const;

        /** Fills `parts` from the head and body; returns what `malformed` says. */
        std::string takeApart();
    };

    /** Asks for `path` on 127.0.0.1:port with `Range: RANGE` (no Range header
        when `range` is null) and any further header lines, then reads the answer
        until the connection closes. */
    RangedAnswer getWithRange (int port, const std::string& path, const char* range,
                               const std::string& moreHeaderLines = {});
}
