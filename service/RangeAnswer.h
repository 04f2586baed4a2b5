#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

/** A run of a file's bytes: its first and its last position, both included. */
struct ByteRange
{
    juce::int64 first = 0, last = 0;

    bool operator== (const ByteRange& other) const noexcept { return first == other.first && last == other.last; }
};

/** What the service sends for a Range header value (RFC 9110, 14.1 and 14.2),
    where nginx answers the same way: the whole file, some runs of it, or 416.

    "bytes=" in any case begins a list of ranges: FIRST-LAST, FIRST- (to the
    end) or -LENGTH (the last LENGTH bytes), blanks allowed around them. A last
    position beyond the file is the file's last byte. Ranges that start beyond
    the end, reversed ones and -0 are left out, and when none is left the
    answer is 416. Any other unit, or no ranges at all, is ignored. A list
    that cannot be read, or holds a number beyond 2^63, is 416.

    A small header must never multiply the bytes sent: ranges that add up to
    more than the file, or more than maxRanges of them, get the whole file
    once (200; a server may always ignore Range, and every client takes the
    whole file where a 416 would end its download). The runs keep the order
    asked, with overlapping and adjacent ones merged into the first of them. */
struct RangeAnswer
{
    enum class Kind { whole, runs, unsatisfiable };

    static constexpr size_t maxRanges = 16;

    Kind kind = Kind::whole;
    std::vector<ByteRange> runs;
};

/** The answer to `value`, a Range header's value, for a file of `size` bytes. */
RangeAnswer answerRange (std::string_view value, juce::int64 size);
