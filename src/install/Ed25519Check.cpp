/*
 * Decodes a base64 key and signature and checks the signature over a message with libcrypto.
 * Decoding reports failure as an empty vector, which the length checks in ed25519Holds then turn
 * into a plain false.
 */
#include "install/Ed25519Check.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace
{
    struct KeyFree     { void operator() (EVP_PKEY* k) const   { EVP_PKEY_free (k); } };
    struct ContextFree { void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); } };

    std::string trimmed (const std::string& text)
    {
        // Text of nothing but white space has no first character to keep, and substr would throw
        // on npos.
        const auto first = text.find_first_not_of (" \t\r\n");
        const auto last = text.find_last_not_of (" \t\r\n");
        return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
    }
}

// Padded base64 only; the padding's bytes are not part of what it holds.
std::vector<unsigned char> bytesFromBase64 (const std::string& given, size_t maxChars)
{
    const auto text = trimmed (given);

    if (text.empty() || text.size() % 4 != 0 || text.size() > maxChars)
        return {};

    // Four characters hold three bytes, so a signature's 88 characters decode to 66 here, before
    // the padding comes off.
    std::vector<unsigned char> bytes (text.size() / 4 * 3);
    const auto length = EVP_DecodeBlock (bytes.data(), reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());

    if (length < 0)
        return {};

    // EVP_DecodeBlock counts padding as zero bytes: 66 less two for "==" gives 64, and a key's 33
    // less one gives 32. The text has at least four characters here, so looking two back is in
    // range.
    const size_t padding = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    bytes.resize ((size_t) length - padding);
    return bytes;
}

bool ed25519Holds (const std::string& publicKeyBase64, const std::string& message, const std::string& signatureBase64)
{
    const auto raw = bytesFromBase64 (publicKeyBase64);
    const auto signature = bytesFromBase64 (signatureBase64);

    if (raw.size() != 32 || signature.size() != 64 || message.empty())
        return false;

    std::unique_ptr<EVP_PKEY, KeyFree> key (EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context (EVP_MD_CTX_new());

    // Compared with 1 because OpenSSL can also report errors as negative numbers, which would
    // count as true.
    return key != nullptr && context != nullptr
        && EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify (context.get(), signature.data(), signature.size(),
                             reinterpret_cast<const unsigned char*> (message.data()), message.size()) == 1;
}
