/*
 * Joins address, method, path and status with single blanks into one log line, escaping the first
 * three so that the only raw blanks are the separators.
 */
#include "RequestLog.h"

namespace
{
    void appendEscaped (std::string& line, const std::string& text)
    {
        static const char* hex = "0123456789abcdef";

        for (const auto c : text)
        {
            // A plain char may be negative, and shifting it would then index outside hex.
            const auto byte = (unsigned char) c;

            // A blank in the path would make its last word pass for the status.
            if (byte > 0x20 && byte < 0x7f && byte != '\\')
            {
                line += c;
            }
            else
            {
                // A line feed, 0x0a, gives the digits 0 and 10, so \x0a is written.
                line += "\\x";
                line += hex[byte >> 4];
                line += hex[byte & 15];
            }
        }
    }
}

std::string requestLogLine (const std::string& address, const std::string& method,
                            const std::string& path, int status)
{
    std::string line;
    appendEscaped (line, address);
    line += ' ';
    appendEscaped (line, method);
    line += ' ';
    appendEscaped (line, path);
    line += ' ';
    line += std::to_string (status);
    return line;
}
