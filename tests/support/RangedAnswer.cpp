/*
 * Sends one GET over a raw connection and checks the answer in two stages. getWithRange() cuts
 * status and headers out of the head, and takeApart() then tests them against the body and fills
 * `parts`, knowing nothing of the file. problemWith() later holds those parts against the file's
 * real bytes. It relies on takeApart() having run, since that is what makes `contentRanges[0]`
 * present for a 416. The helpers report bad input by an empty result, false or a `problem` text,
 * because a broken answer is a result to describe here, not an exception.
 */
#include "support/RangedAnswer.h"

#include "support/RawConnection.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace test
{
namespace
{
    // The values of every `name:` line of a head (lines end with CR LF), kept as
    // bytes: a broken answer may put anything there.
    std::vector<std::string> valuesOf (const std::string& head, const std::string& name)
    {
        std::vector<std::string> values;

        for (size_t at = 0; at < head.size();)
        {
            // A last line without CR LF ends at the end of the head; `at` then passes head.size()
            // and the loop stops.
            const auto end = std::min (head.find ("\r\n", at), head.size());
            const auto line = head.substr (at, end - at);
            at = end + 2;

            // The length test comes first so that line[name.size()] exists. Names match without
            // regard to case, and the casts keep std::tolower defined for bytes above 127.
            const bool named = line.size() > name.size() && line[name.size()] == ':'
                && std::equal (name.begin(), name.end(), line.begin(),
                               [] (char a, char b) { return std::tolower ((unsigned char) a) == std::tolower ((unsigned char) b); });

            if (named)
            {
                // The search starts behind the colon. A header with nothing but blanks after it
                // still adds an empty value, so it counts as a line that was sent.
                const auto first = line.find_first_not_of (" \t", name.size() + 1);
                const auto last = line.find_last_not_of (" \t");
                values.push_back (first == std::string::npos ? std::string() : line.substr (first, last - first + 1));
            }
        }

        return values;
    }

    // The first value wins; a missing header and an empty one both give an empty string.
    std::string valueOf (const std::string& head, const std::string& name)
    {
        const auto values = valuesOf (head, name);
        return values.empty() ? std::string() : values[0];
    }

    // At most 18 digits pass, which fit a long long, so the std::stoll and std::stoi calls made
    // after this test cannot throw.
    bool allDigits (const std::string& text)
    {
        return ! text.empty() && text.size() < 19 && text.find_first_not_of ("0123456789") == std::string::npos;
    }

    // "bytes FIRST-LAST/SIZE" read into its numbers; false when it is not that.
    bool readContentRange (const std::string& value, long long& first, long long& last, long long& size)
    {
        static const std::string unit = "bytes ";
        const auto dash = value.find ('-'), slash = value.find ('/');

        if (value.compare (0, unit.size(), unit) != 0 || dash == std::string::npos || slash == std::string::npos || slash < dash)
            return false;

        const auto a = value.substr (unit.size(), dash - unit.size()), b = value.substr (dash + 1, slash - dash - 1),
                   s = value.substr (slash + 1);

        if (! allDigits (a) || ! allDigits (b) || ! allDigits (s))
            return false;

        // The outputs are written only once all three texts have passed. Their order is not
        // checked here: "bytes 9-3/10" reads as true, and the callers compare first, last and size
        // themselves.
        first = std::stoll (a);
        last = std::stoll (b);
        size = std::stoll (s);
        return true;
    }

    // The type must match to the letter, with boundary as its first parameter. Anything else gives
    // an empty string, which takeApart() takes to mean a single-part answer.
    std::string boundaryOf (const std::string& contentType)
    {
        static const std::string type = "multipart/byteranges; boundary=";

        if (contentType.compare (0, type.size(), type) != 0)
            return {};

        auto boundary = contentType.substr (type.size());

        // The quotes belong to the header's syntax and do not appear in the body's delimiter
        // lines.
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
            boundary = boundary.substr (1, boundary.size() - 2);

        return boundary;
    }

    // The parts of a multipart/byteranges body, each read by the length its
    // Content-Range gives; empty with `problem` set when the body is not that.
    std::vector<RangePart> multipartParts (const std::string& body, const std::string& boundary, std::string& problem)
    {
        std::vector<RangePart> parts;
        const auto delimiter = "--" + boundary;
        // The first boundary may open the body or follow a preamble.
        auto at = body.compare (0, delimiter.size(), delimiter) == 0 ? 0 : body.find ("\r\n" + delimiter);

        if (at == std::string::npos)
        {
            problem = "no boundary in the multipart body";
            return {};
        }

        // After a preamble `at` points to the CR LF before the delimiter, so two more bytes are
        // skipped. From here on, each turn of the loop starts with `at` just behind a delimiter.
        at += body.compare (at, 2, "\r\n") == 0 ? delimiter.size() + 2 : delimiter.size();

        for (;;)
        {
            // The closing mark has to be the very end of the body; bytes after it fall through to
            // the error below.
            if (body.compare (at, 4, "--\r\n") == 0 && at + 4 == body.size())
                return parts;

            const auto headEnd = body.find ("\r\n\r\n", at);

            if (body.compare (at, 2, "\r\n") != 0 || headEnd == std::string::npos)
            {
                problem = "a part without its head at byte " + std::to_string (at);
                return {};
            }

            RangePart part;
            // The slice starts after the delimiter's CR LF and runs through the CR LF of the last
            // header line, leaving out the blank line.
            part.contentRange = valueOf (body.substr (at + 2, headEnd - at), "Content-Range");

            long long first = 0, last = 0, size = 0;

            // `last < first` has to be refused before the length is worked out, as the difference
            // is cast to an unsigned size below.
            if (! readContentRange (part.contentRange, first, last, size) || last < first)
            {
                problem = "a part with the Content-Range \"" + part.contentRange + "\"";
                return {};
            }

            // "bytes 0-3/1264" takes 3 - 0 + 1 = 4 bytes whatever they are, so file data that
            // looks like a boundary does not split a part. In a short body substr() returns what
            // is left, and the boundary test that follows then fails.
            at = headEnd + 4;
            part.bytes = body.substr (at, (size_t) (last - first + 1));
            at += part.bytes.size();
            parts.push_back (part);

            if (body.compare (at, delimiter.size() + 2, "\r\n" + delimiter) != 0)
            {
                problem = "a part whose bytes do not end at the next boundary";
                return {};
            }

            at += delimiter.size() + 2;
        }
    }
}

RangedAnswer getWithRange (int port, const std::string& path, const char* range, const std::string& moreHeaderLines)
{
    RangedAnswer answer;
    RawConnection raw (port);

    // `moreHeaderLines` goes in as it is, so each line in it must bring its own CR LF.
    // "Connection: close" lets the end of the connection mark the end of the body.
    if (! raw.send ("GET " + path + " HTTP/1.1\r\nHost: zav\r\n" + (range != nullptr ? "Range: " + std::string (range) + "\r\n" : "")
                    + moreHeaderLines + "Connection: close\r\n\r\n"))
    {
        answer.malformed = "no connection";
        return answer;
    }

    const auto head = raw.readHead();
    // With no real limit on the count, reading goes on until the other side closes or readBody()'s
    // time runs out. Surplus bytes are thus caught by the Content-Length test.
    answer.body = raw.readBody (std::numeric_limits<size_t>::max());

    // "HTTP/1.1 206" is 12 characters with the code from the ninth on. A head that did not arrive
    // is empty and ends as "no answer".
    const auto status = head.substr (0, 12);

    if (status.size() < 12 || status.compare (0, 9, "HTTP/1.1 ") != 0 || ! allDigits (status.substr (9)))
    {
        answer.malformed = "no answer";
        return answer;
    }

    answer.status = std::stoi (status.substr (9));
    answer.contentRanges = valuesOf (head, "Content-Range");
    answer.contentType = valueOf (head, "Content-Type");
    answer.contentLength = valueOf (head, "Content-Length");
    // This comes last because takeApart() reads the fields set above.
    answer.malformed = answer.takeApart();
    return answer;
}

std::string RangedAnswer::takeApart()
{
    // Compared as text, so a missing length, a leading zero and a body cut short all fail.
    if (contentLength != std::to_string (body.size()))
        return "Content-Length \"" + contentLength + "\" for a body of " + std::to_string (body.size()) + " bytes";

    if (status == 200)
    {
        parts.push_back ({ {}, body });
        return contentRanges.empty() ? std::string() : "a 200 with a Content-Range";
    }

    // Exactly one line is required, which problemWith() counts on when it reads the first.
    if (status == 416)
        return contentRanges.size() == 1 ? std::string()
                                         : "a 416 with " + std::to_string (contentRanges.size()) + " Content-Range lines";

    if (status != 206)
        return "status " + std::to_string (status);

    const auto boundary = boundaryOf (contentType);

    if (boundary.empty())
    {
        parts.push_back ({ contentRanges.empty() ? std::string() : contentRanges[0], body });
        return contentRanges.size() == 1 ? std::string()
                                         : "a single-part 206 with " + std::to_string (contentRanges.size()) + " Content-Range lines";
    }

    if (! contentRanges.empty())
        return "a multipart 206 with a Content-Range of its own";

    std::string problem;
    parts = multipartParts (body, boundary, problem);

    // One range is expected as a plain 206, so a multipart body with a single part is reported
    // too.
    if (problem.empty() && parts.size() < 2)
        problem = "a multipart 206 with " + std::to_string (parts.size()) + " parts";

    return problem;
}

// The range that was asked for is not known here: a correct answer to a different range passes,
// and a caller who cares must compare `parts`.
std::string RangedAnswer::problemWith (const std::string& file) const
{
    if (! malformed.empty())
        return malformed;

    const auto size = (long long) file.size();

    if (status == 200)
        return body == file ? std::string() : "a 200 that is not the whole file";

    if (status == 416)
        return contentRanges[0] == "bytes */" + std::to_string (size) ? std::string()
                                                                      : "a 416 with \"" + contentRanges[0] + "\"";

    for (auto& part : parts)
    {
        long long first = 0, last = 0, total = 0;

        // For a file of 10 bytes "bytes 4-9/10" passes and "bytes 4-10/10" fails, since `last` is
        // inclusive. These tests also keep the substr() below within the file.
        if (! readContentRange (part.contentRange, first, last, total) || total != size || first > last || last >= size)
            return "the Content-Range \"" + part.contentRange + "\" for a file of " + std::to_string (size) + " bytes";

        if (part.bytes != file.substr ((size_t) first, (size_t) (last - first + 1)))
            return "the bytes of \"" + part.contentRange + "\" are not the file's";
    }

    return {};
}
}
