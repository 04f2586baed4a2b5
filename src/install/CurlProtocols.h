#pragma once

// Which protocols a curl handle may speak: HTTP and HTTPS alone, also after a
// redirect. Addresses come from the web service and the update manifest, and
// curl knows protocols that would send raw bytes to any local service.
namespace curlProtocols
{
    /** The first libcurl that takes the protocols as names; older ones take
        them as bits only, and newer ones deprecate the bits. */
    constexpr unsigned int firstWithNames = 0x075500;

    /** Limits `curl` (a CURL handle) to HTTP and HTTPS in the way the libcurl
        running as `runningVersion` (curl_version_info's version_num) knows;
        false when it took neither, and the handle must then not be used. */
    bool limitToHttp (void* curl, unsigned int runningVersion);

    /** The version number of the libcurl this process runs with, which on a
        Mac is the system's and may be older than the headers built against. */
    unsigned int runningVersion();
}
