#include "install/Sha256.h"

#include <openssl/evp.h>

#include <memory>

juce::String sha256OfFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    juce::HeapBlock<char> buffer (1 << 20);

    for (;;)
    {
        const auto n = in.read (buffer.get(), 1 << 20);

        if (n < 0)
            return {};

        if (n == 0)
            break;

        EVP_DigestUpdate (context.get(), buffer.get(), (size_t) n);
    }

    if (in.getStatus().failed())
        return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
        return {};

    return juce::String::toHexString (digest, (int) length, 0);
}
