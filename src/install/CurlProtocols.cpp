/*
 * Sets a curl handle's protocol limits as names or as bits, picked by the version passed in.
 */
#include "install/CurlProtocols.h"

#include <curl/curl.h>

namespace curlProtocols
{
bool limitToHttp (void* handle, unsigned int version)
{
    auto* c = static_cast<CURL*> (handle);

    // 0x075500 is 7.85.0, one byte per part; 7.84.0 (0x075400) takes the bits.
    if (version >= firstWithNames)
        return curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
            && curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;

    // The only form an older library knows; newer headers mark it deprecated.
   #if defined (__GNUC__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wdeprecated-declarations"
   #endif
    // A long, since the variadic curl_easy_setopt reads one here.
    const long bits = CURLPROTO_HTTP | CURLPROTO_HTTPS;
    return curl_easy_setopt (c, CURLOPT_PROTOCOLS, bits) == CURLE_OK
        && curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS, bits) == CURLE_OK;
   #if defined (__GNUC__)
    #pragma GCC diagnostic pop
   #endif
}

unsigned int runningVersion()
{
    const auto* info = curl_version_info (CURLVERSION_NOW);
    // 0 is below firstWithNames and so selects the bits.
    return info != nullptr ? info->version_num : 0;
}
}
