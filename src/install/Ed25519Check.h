#pragma once

#include <string>
#include <vector>

/** The check of an Ed25519 signature through libcrypto, free of the
    framework, for the application and the privileged helper alike. The key
    is the raw 32-byte public key, the signature 64 bytes, both as base64. */
bool ed25519Holds (const std::string& publicKeyBase64, const std::string& message, const std::string& signatureBase64);

/** The bytes of padded base64 text (white space around it ignored); empty
    when it is not that or longer than `maxChars`. */
std::vector<unsigned char> bytesFromBase64 (const std::string& text, size_t maxChars = 1024);
