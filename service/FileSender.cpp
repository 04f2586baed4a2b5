#include "FileSender.h"

#include "ErrorAnswer.h"
#include "RangeAnswer.h"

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

    // What the request's Range asks of a file of `size` bytes. RFC 9110 defines
    // ranges for GET only (HEAD answers as GET would), for one Range field; and
    // If-Range names a version by a validator this service never sends, so no
    // version it names can be the one served.
    RangeAnswer rangesAsked (const httplib::Request& req, juce::int64 size, FileSender::Ranges answered)
    {
        const bool methodTakesRanges = answered == FileSender::Ranges::anyMethod || req.method == "GET" || req.method == "HEAD";

        if (! methodTakesRanges || req.get_header_value_count ("Range") != 1
            || req.has_header ("If-Range"))
            return {};

        return answerRange (req.get_header_value ("Range"), size);
    }

    std::string contentRange (const ByteRange& run, juce::int64 size)
    {
        return "bytes " + std::to_string (run.first) + "-" + std::to_string (run.last) + "/" + std::to_string (size);
    }

    // A piece of the body: fixed text, or a run of the file when the text is empty.
    struct Piece
    {
        std::string text;
        ByteRange run;

        juce::int64 length() const { return text.empty() ? run.last - run.first + 1 : (juce::int64) text.size(); }
    };

    // A multipart/byteranges body: each run under a head of its own, between boundaries.
    std::vector<Piece> multipart (const std::vector<ByteRange>& runs, juce::int64 size, const std::string& boundary,
                                  const std::string& contentType)
    {
        std::vector<Piece> pieces;

        for (auto& run : runs)
        {
            pieces.push_back ({ "\r\n--" + boundary + "\r\nContent-Type: " + contentType
                                + "\r\nContent-Range: " + contentRange (run, size) + "\r\n\r\n", {} });
            pieces.push_back ({ {}, run });
        }

        pieces.push_back ({ "\r\n--" + boundary + "--\r\n", {} });
        return pieces;
    }
}

FileSender::FileSender (juce::File releaseFolder, juce::String accelRedirectPrefix)
    : root (std::move (releaseFolder)), prefix (std::move (accelRedirectPrefix)) {}

void FileSender::send (const httplib::Request& req, httplib::Response& res, std::shared_ptr<const platform::ReadOnlyFile> file,
                       const juce::File& path, const char* contentType, Ranges answered) const
{
    // The front server answers any Range itself, from the file it sends.
    if (prefix.isNotEmpty())
    {
        res.set_header ("X-Accel-Redirect", uriPath (prefix + path.getRelativePathFrom (root)));
        res.set_content ("", contentType);
        return;
    }

    const auto size = file->identity().size;
    const auto ranges = rangesAsked (req, size, answered);
    std::vector<Piece> pieces;
    std::string type = contentType;

    if (ranges.kind == RangeAnswer::Kind::unsatisfiable)
    {
        res.set_header ("Content-Range", "bytes */" + std::to_string (size));
        return sendError (res, 416, "range-not-satisfiable");
    }

    if (ranges.kind == RangeAnswer::Kind::whole)
    {
        pieces.push_back ({ {}, { 0, size - 1 } });
    }
    else if (ranges.runs.size() == 1)
    {
        res.status = 206;
        res.set_header ("Content-Range", contentRange (ranges.runs[0], size));
        pieces.push_back ({ {}, ranges.runs[0] });
    }
    else
    {
        const auto boundary = juce::Uuid().toString().toStdString();
        res.status = 206;
        pieces = multipart (ranges.runs, size, boundary, contentType);
        type = "multipart/byteranges; boundary=" + boundary;
    }

    juce::int64 total = 0;
    for (auto& piece : pieces)
        total += piece.length();

    // The HTTP layer leaves the length out for a provider of no bytes, and the
    // client would then wait for the connection to close.
    if (total == 0)
        return res.set_content ("", type);

    auto buffer = std::make_shared<juce::HeapBlock<char>> ((size_t) std::min (streamBlock, std::max<juce::int64> (size, 1)));

    res.set_content_provider ((size_t) total, type,
        [file, buffer, pieces] (size_t offset, size_t, httplib::DataSink& sink)
        {
            auto at = (juce::int64) offset;
            auto piece = pieces.begin();

            for (; at >= piece->length(); ++piece)
                at -= piece->length();

            if (! piece->text.empty())
                return sink.write (piece->text.data() + at, piece->text.size() - (size_t) at);

            const auto n = file->read (piece->run.first + at, buffer->get(),
                                       (size_t) std::min (piece->run.last + 1 - piece->run.first - at, streamBlock));

            // A file cut short, or rewritten in place, after it was opened ends
            // the connection: the length already sent would otherwise cover
            // another build's bytes under this one's digest.
            return n > 0 && file->isUnchanged() && sink.write (buffer->get(), (size_t) n);
        });
}
