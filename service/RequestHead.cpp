/*
 * Scans the bytes of an HTTP request head line by line for its method, target, Range lines and
 * Content-Length agreement, holding it to the given limits. Nothing is kept between calls, so the
 * caller passes the head from its first byte each time more has arrived. A result whose verdict
 * was left as constructed means that the head has not ended yet.
 */
#include "RequestHead.h"

#include <cctype>

namespace
{
    bool sameName (std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;

        // The casts matter: std::tolower is undefined for the negative values a plain char can
        // have.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                return false;

        return true;
    }

    std::string_view trimmed (std::string_view text)
    {
        while (! text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix (1);

        while (! text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix (1);

        return text;
    }

    // Whether every element of a Content-Length value ("40", or the list form
    // "40, 40") is a number, and the same as `length` holds, or sets it (-1: none yet).
    bool agreesWith (std::string_view value, long long& length)
    {
        // `length` carries over between elements and between header lines: "40, 40" sets 40 and
        // agrees, and a later line with "41" fails. An empty element, as after the comma in "40,",
        // fails too.
        for (;;)
        {
            const auto comma = value.find (',');
            const auto element = trimmed (value.substr (0, comma));

            // 18 digits cannot overflow; anything longer is far beyond any body taken.
            if (element.empty() || element.size() > 18)
                return false;

            long long number = 0;

            for (const auto c : element)
            {
                if (c < '0' || c > '9')
                    return false;

                number = number * 10 + (c - '0');
            }

            if (length >= 0 && number != length)
                return false;

            length = number;

            if (comma == std::string_view::npos)
                return true;

            value.remove_prefix (comma + 1);
        }
    }
}

RequestHead scanRequestHead (std::string_view bytes, const HeadLimits& limits)
{
    RequestHead head;
    size_t at = 0, fields = 0;
    long long length = -1;
    bool lengthsAgree = true;

    for (size_t lineNumber = 0;; ++lineNumber)
    {
        const auto feed = bytes.find ('\n', at);
        const auto end = feed == std::string_view::npos ? bytes.size() : feed + 1;

        // A line still coming is held to the limits too, so that none is waited for beyond them.
        if (end - at > limits.lineBytes)
        {
            head.verdict = lineNumber == 0 ? RequestHead::Verdict::uriTooLong : RequestHead::Verdict::fieldsTooLarge;
            return head;
        }

        // Both limits count the line ending, and a size equal to the limit still passes.
        if (end > limits.headBytes)
        {
            head.verdict = RequestHead::Verdict::fieldsTooLarge;
            return head;
        }

        if (feed == std::string_view::npos)
            return head;

        const auto line = bytes.substr (at, end - at);
        // The size is tested first because a lone newline has one character, and size minus 2
        // would wrap around.
        const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';

        if (lineNumber == 0)
        {
            const auto words = trimmed (line.substr (0, line.size() - (crlf ? 2 : 1)));
            const auto blank = words.find (' ');
            head.method = std::string (words.substr (0, blank));

            // In "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is 6 - 3 - 1 = 2
            // characters from 4: "/a". Without a second blank the count becomes huge and substr
            // cuts it at the end of the line.
            if (blank != std::string_view::npos)
                head.target = std::string (words.substr (blank + 1, words.find (' ', blank + 1) - blank - 1));
        }
        else if (line == "\r\n")
        {
            // The length includes the blank line, so the body begins at this offset. Disagreeing
            // lengths are reported only here, once the whole head has been scanned.
            head.length = end;
            head.verdict = lengthsAgree ? RequestHead::Verdict::complete : RequestHead::Verdict::badLength;
            return head;
        }
        else if (crlf)
        {
            if (++fields > limits.fields)
            {
                head.verdict = RequestHead::Verdict::fieldsTooLarge;
                return head;
            }

            const auto colon = line.find (':');

            if (colon != std::string_view::npos)
            {
                const auto name = line.substr (0, colon);
                // The 3 stands for the colon and the CRLF: "Range: x" with its line end has 10
                // characters and the colon at 5, leaving 2, which trim to "x".
                const auto value = trimmed (line.substr (colon + 1, line.size() - colon - 3));

                if (sameName (name, "Range"))
                {
                    head.ranges.emplace_back (value);
                    // The offset and size cover the whole line with its CRLF, counted in the bytes
                    // passed in, and stay in step with `ranges`.
                    head.rangeLines.emplace_back (at, line.size());
                }
                else if (sameName (name, "Content-Length") && ! agreesWith (value, length))
                {
                    lengthsAgree = false;
                }
            }
        }

        at = end;
    }
}
