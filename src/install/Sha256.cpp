#include "install/Sha256.h"

#include "platform/ReadOnlyFile.h"

#include <openssl/evp.h>

#include <memory>

juce::String sha256OfFile (const juce::File& file)
{
    return sha256OfFile (platform::ReadOnlyFile (file));
}

juce::String sha256OfFile (const platform::ReadOnlyFile& file)
{
    if (! file.isOpen())
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    constexpr juce::int64 block = 1 << 20;
    juce::HeapBlock<char> buffer (block);
    const auto size = file.identity().size;

    for (juce::int64 offset = 0; offset < size;)
    {
        const auto n = file.read (offset, buffer.get(), (size_t) std::min (block, size - offset));

        if (n <= 0)
            return {};

        EVP_DigestUpdate (context.get(), buffer.get(), (size_t) n);
        offset += n;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
        return {};

    return juce::String::toHexString (digest, (int) length, 0);
}
