/*
 * Turns the value of a Range header and a file's size into one of three answers: the whole file,
 * unsatisfiable, or a list of byte runs. answerRange walks the value once from left to right
 * through a Reader, which consumes what it accepts, and cuts each range to the file. The ranges
 * that hold any bytes are summed and, if they ask for no more than the file's size, merged into
 * runs that neither overlap nor adjoin.
 */
#include "RangeAnswer.h"

#include <cctype>
#include <limits>

namespace
{
    // Reads a range list one token at a time.
    struct Reader
    {
        std::string_view rest;

        bool atEnd() const noexcept { return rest.empty(); }
        bool next (char c) const noexcept { return ! rest.empty() && rest.front() == c; }

        bool take (char c) noexcept
        {
            if (! next (c))
                return false;

            rest.remove_prefix (1);
            return true;
        }

        void skipBlanks() noexcept
        {
            while (next (' ') || next ('\t'))
                rest.remove_prefix (1);
        }

        // Takes at least one digit, or fails and leaves the value untouched. A number too large
        // fails partway with some digits consumed, so the caller has to give up on the whole list.
        bool number (juce::int64& value) noexcept
        {
            constexpr auto largest = std::numeric_limits<juce::int64>::max();

            if (rest.empty() || rest.front() < '0' || rest.front() > '9')
                return false;

            value = 0;

            while (! rest.empty() && rest.front() >= '0' && rest.front() <= '9')
            {
                const int digit = rest.front() - '0';

                // Tests before multiplying, so the value can't overflow. With 922337203685477580
                // read so far, a 7 still fits and gives exactly the largest int64, while an 8 is
                // refused.
                if (value > (largest - digit) / 10)
                    return false;

                value = value * 10 + digit;
                rest.remove_prefix (1);
            }

            return true;
        }
    };

    bool startsWithUnit (std::string_view value)
    {
        static constexpr std::string_view unit = "bytes=";

        if (value.size() < unit.size())
            return false;

        // Letter case doesn't matter, so "Bytes=" passes. The cast is needed because tolower is
        // undefined for negative char values.
        for (size_t i = 0; i < unit.size(); ++i)
            if (std::tolower ((unsigned char) value[i]) != unit[i])
                return false;

        return true;
    }

    bool touch (const ByteRange& a, const ByteRange& b) noexcept
    {
        // Ends are inclusive, hence the + 1: 0-4 and 5-9 adjoin and count as touching, 0-4 and 6-9
        // do not.
        return a.first <= b.last + 1 && b.first <= a.last + 1;
    }

    // Each run joins the first earlier one it overlaps or adjoins, until none touch.
    std::vector<ByteRange> merged (const std::vector<ByteRange>& asked)
    {
        std::vector<ByteRange> runs;

        for (auto& range : asked)
        {
            runs.push_back (range);

            // A joined run is wider and may now touch another, so the search starts again after
            // each join. With 0-4 and 10-14 present, adding 5-9 first gives 0-9, then 0-14. The
            // result keeps the earlier run's place, so runs stay in the order asked.
            for (bool joined = true; joined;)
            {
                joined = false;

                for (size_t i = 0; i < runs.size() && ! joined; ++i)
                {
                    for (size_t j = i + 1; j < runs.size() && ! joined; ++j)
                    {
                        if (touch (runs[i], runs[j]))
                        {
                            runs[i] = { std::min (runs[i].first, runs[j].first), std::max (runs[i].last, runs[j].last) };
                            runs.erase (runs.begin() + (std::ptrdiff_t) j);
                            joined = true;
                        }
                    }
                }
            }
        }

        return runs;
    }
}

RangeAnswer answerRange (std::string_view value, juce::int64 size)
{
    RangeAnswer whole, unsatisfiable;
    unsatisfiable.kind = RangeAnswer::Kind::unsatisfiable;

    if (! startsWithUnit (value) || value.size() == 6)
        return whole;

    Reader reader { value.substr (6) };
    std::vector<ByteRange> asked;
    juce::uint64 total = 0;

    for (size_t count = 1;; ++count)
    {
        if (count > RangeAnswer::maxRanges)
            return whole;

        // The range asked as [start, end), its end already within the file.
        juce::int64 start = 0, end = size;
        reader.skipBlanks();

        if (reader.take ('-'))
        {
            juce::int64 length = 0;

            if (! reader.number (length))
                return unsatisfiable;

            // The last bytes of the file: of 1000, "-200" starts at 800 and "-5000" at 0. "-0"
            // starts at 1000 and so holds nothing.
            start = length < size ? size - length : 0;
        }
        else
        {
            if (! reader.number (start))
                return unsatisfiable;

            reader.skipBlanks();

            if (! reader.take ('-'))
                return unsatisfiable;

            reader.skipBlanks();
            juce::int64 last = 0;

            if (! reader.atEnd() && ! reader.next (','))
            {
                if (! reader.number (last))
                    return unsatisfiable;

                // The last byte asked is inclusive, so "0-99" ends at 100. Comparing first keeps
                // last + 1 from overflowing.
                end = last < size ? last + 1 : size;
            }
        }

        reader.skipBlanks();

        if (! reader.atEnd() && ! reader.next (','))
            return unsatisfiable;

        // A range that starts at or past the end of the file is passed over, and the others still
        // count.
        if (start < end)
        {
            asked.push_back ({ start, end - 1 });
            total += (juce::uint64) (end - start);
        }
        else if (start == 0)
        {
            // Only an empty file has nothing from its start on: it is sent whole, as nothing.
            return whole;
        }

        if (reader.atEnd())
            break;

        reader.take (',');
    }

    if (asked.empty())
        return unsatisfiable;

    // Counted before merging, so overlaps count twice: of 1000 bytes, "0-599,400-999" asks for
    // 1200 and gets the whole file.
    if (total > (juce::uint64) size)
        return whole;

    RangeAnswer answer;
    answer.kind = RangeAnswer::Kind::runs;
    answer.runs = merged (asked);
    return answer;
}
