#include "FileSender.h"

#include "ErrorAnswer.h"

#include <httplib.h>

namespace
{
    constexpr juce::int64 streamBlock = 1 << 20;

    // The path as a URI path: every byte but unreserved ones and "/" as %XX.
    std::string uriPath (const juce::String& path)
    {
        static const char* hex = "0123456789ABCDEF";
        std::string encoded;

        for (const char* c = path.toRawUTF8(); *c != 0; ++c)
        {
            const auto byte = (unsigned char) *c;

            if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
                encoded += (char) byte;
            else if (byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/')
                encoded += (char) byte;
            else
            {
                encoded += '%';
                encoded += hex[byte >> 4];
                encoded += hex[byte & 15];
            }
        }

        return encoded;
    }
}

namespace
{
    bool rangesFit (const httplib::Request& req, juce::int64 size)
    {
        for (const auto& [first, last] : req.ranges)
        {
            const bool suffix = first < 0;

            if (suffix ? last <= 0 : (first >= size || (last >= 0 && last < first)))
                return false;
        }

        return true;
    }
}

FileSender::FileSender (juce::File releaseFolder, juce::String accelRedirectPrefix)
    : root (std::move (releaseFolder)), prefix (std::move (accelRedirectPrefix)) {}

void FileSender::send (const httplib::Request& req, httplib::Response& res, std::shared_ptr<const platform::ReadOnlyFile> file,
                       const juce::File& path, const char* contentType) const
{
    // The HTTP layer would answer such a range with a wrapped length and a cut connection.
    if (! rangesFit (req, file->identity().size))
    {
        res.set_header ("Content-Range", "bytes */" + std::to_string (file->identity().size));
        return sendError (res, 416, "range-not-satisfiable");
    }

    if (prefix.isNotEmpty())
    {
        res.set_header ("X-Accel-Redirect", uriPath (prefix + path.getRelativePathFrom (root)));
        res.set_content ("", contentType);
        return;
    }

    const auto size = file->identity().size;
    auto buffer = std::make_shared<juce::HeapBlock<char>> ((size_t) std::min (streamBlock, std::max<juce::int64> (size, 1)));

    res.set_content_provider ((size_t) size, contentType,
        [file, buffer] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            const auto n = file->read ((juce::int64) offset, buffer->get(),
                                       (size_t) std::min ((juce::int64) length, streamBlock));

            // A file cut short after it was opened ends the connection: its length is already sent.
            return n > 0 && sink.write (buffer->get(), (size_t) n);
        });
}
