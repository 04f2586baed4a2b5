/*
 * Computes SHA-256 with OpenSSL, piece by piece or over a whole file fed through the same stream
 * in 1 MiB blocks. The ok flag carries failure: once a step fails, later adds do nothing and
 * finish gives an empty string.
 */
#include "install/Sha256.h"

#include "platform/ReadOnlyFile.h"

#include <openssl/evp.h>

struct Sha256Stream::Context
{
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> digest { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
    bool ok = digest != nullptr && EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) == 1;
};

Sha256Stream::Sha256Stream() : context (std::make_unique<Context>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add (const void* data, size_t size)
{
    context->ok = context->ok && EVP_DigestUpdate (context->digest.get(), data, size) == 1;
}

juce::String Sha256Stream::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (! context->ok || EVP_DigestFinal_ex (context->digest.get(), digest, &length) != 1)
        return {};

    // The context is finalised and can't be used again; this stops later calls before they reach
    // OpenSSL.
    context->ok = false;
    return juce::String::toHexString (digest, (int) length, 0);
}

juce::String sha256OfFile (const juce::File& file)
{
    return sha256OfFile (platform::ReadOnlyFile (file));
}

juce::String sha256OfFile (const platform::ReadOnlyFile& file)
{
    if (! file.isOpen())
        return {};

    constexpr juce::int64 block = 1 << 20;
    juce::HeapBlock<char> buffer (block);
    const auto size = file.identity().size;
    Sha256Stream stream;

    for (juce::int64 offset = 0; offset < size;)
    {
        const auto n = file.read (offset, buffer.get(), (size_t) std::min (block, size - offset));

        // Zero here means the file ends before the size taken at opening; a short read is fine,
        // since offset moves by n.
        if (n <= 0)
            return {};

        stream.add (buffer.get(), (size_t) n);
        offset += n;
    }

    return stream.finish();
}
