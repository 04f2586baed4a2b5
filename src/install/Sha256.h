#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace platform { class ReadOnlyFile; }

/** A SHA-256 digest taken piece by piece, as the bytes arrive, so that a
    download is checked without reading it again. Uses the processor's SHA
    instructions where there are any. */
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();

    /** Adds the next bytes. */
    void add (const void* data, size_t size);

    /** The digest of every byte added, as 64 lower-case hexadecimal digits,
        or an empty string when it could not be taken. Ends the stream: a
        second call gives an empty string. */
    juce::String finish();

private:
    struct Context;
    std::unique_ptr<Context> context;

    JUCE_DECLARE_NON_COPYABLE (Sha256Stream)
};

/** The SHA-256 digest of a whole file as 64 lower-case hexadecimal digits,
    or an empty string when the file cannot be read. */
juce::String sha256OfFile (const juce::File& file);

/** The same for a file already open: the digest of the bytes it held when it
    was opened (its identity's size), or an empty string when they cannot all
    be read, as when the file was cut short meanwhile. */
juce::String sha256OfFile (const platform::ReadOnlyFile& file);
