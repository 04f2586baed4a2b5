/*
 * Runs one blocking HTTP request on a fresh libcurl handle and hands the response to the owner's
 * callbacks. perform sets the options and passes `this` to the static callbacks, which curl calls
 * on the same thread while the transfer runs. Headers gather first, beginBody reports them once,
 * and then the body's blocks follow. The members describe the transfer under way and are reset by
 * perform, so an object can carry only one at a time.
 */
#include "install/HttpTransfer.h"

#include "install/CurlProtocols.h"

#include <curl/curl.h>

#include <mutex>

namespace
{
    void initialiseCurlOnce()
    {
        static std::once_flag once;
        // curl's global set-up has to be finished before a handle is used; call_once makes other
        // threads wait for the first one.
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }
}

size_t HttpTransfer::headerCallback (char* data, size_t size, size_t count, void* self)
{
    auto& transfer = *static_cast<HttpTransfer*> (self);
    // curl's header data is not null-terminated, so the length is passed along. The blank line
    // that ends the headers trims to nothing and matches neither branch below.
    const auto line = juce::String::fromUTF8 (data, (int) (size * count)).trim();

    // A new status line starts the headers of the next response (after a redirect or a 100 Continue).
    if (line.startsWith ("HTTP/"))
        transfer.responseHeaders.clear();
    else if (line.containsChar (':'))
        transfer.responseHeaders.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                      line.fromFirstOccurrenceOf (":", false, false).trim());

    // Any other count would make curl end the transfer with a write error.
    return size * count;
}

bool HttpTransfer::beginBody()
{
    // Later blocks get the answer already given, so onResponse is asked once per transfer.
    if (bodyBegun)
        return ! stopped;

    bodyBegun = true;
    long status = 0;
    curl_easy_getinfo (static_cast<CURL*> (curl), CURLINFO_RESPONSE_CODE, &status);

    if (onResponse && ! onResponse ((int) status, responseHeaders))
        stopped = true;

    return ! stopped;
}

size_t HttpTransfer::writeCallback (char* data, size_t size, size_t count, void* self)
{
    auto& transfer = *static_cast<HttpTransfer*> (self);
    const auto bytes = size * count;

    // Taking fewer bytes than were offered makes curl fail with a write error, not an abort, so a
    // stop by a handler leaves `cancelled` false.
    if (! transfer.beginBody())
        return 0;

    if (transfer.onData && ! transfer.onData (data, bytes))
    {
        transfer.stopped = true;
        return 0;
    }

    return bytes;
}

int HttpTransfer::progressCallback (void* self, long long, long long, long long, long long)
{
    auto& transfer = *static_cast<HttpTransfer*> (self);
    // Non-zero ends the transfer with CURLE_ABORTED_BY_CALLBACK, which perform reports as
    // `cancelled`.
    return transfer.shouldCancel && transfer.shouldCancel() ? 1 : 0;
}

HttpTransfer::Outcome HttpTransfer::perform (const Request& request)
{
    initialiseCurlOnce();

    Outcome outcome;
    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> handle (curl_easy_init(), &curl_easy_cleanup);

    if (handle == nullptr)
        return outcome;

    // beginBody asks this handle for the status while the transfer is still running.
    curl = handle.get();
    responseHeaders.clear();
    bodyBegun = stopped = false;

    curl_slist* headerList = nullptr;
    for (auto& h : request.headers)
        headerList = curl_slist_append (headerList, h.toRawUTF8());
    // curl keeps only a pointer to the list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, decltype (&curl_slist_free_all)> headers (headerList, &curl_slist_free_all);

    auto* c = handle.get();
    curl_easy_setopt (c, CURLOPT_URL, request.url.toRawUTF8());
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L);

    // Without the limit nothing is sent: an unlimited handle would follow any address.
    if (! curlProtocols::limitToHttp (c, curlProtocols::runningVersion()))
        return outcome;

    curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    // A server that stops sending for this long ends the transfer, as juce::URL did.
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_LIMIT, 100L);
    // Rounded up to whole seconds: 15000 ms gives 15 and 1 ms gives 1, where plain division would
    // give 0 and switch the limit off.
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_TIME, (long) ((request.connectTimeoutMs + 999) / 1000));
    curl_easy_setopt (c, CURLOPT_BUFFERSIZE, request.bufferSize);
    curl_easy_setopt (c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (c, CURLOPT_HEADERFUNCTION, &HttpTransfer::headerCallback);
    curl_easy_setopt (c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, &HttpTransfer::writeCallback);
    curl_easy_setopt (c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (c, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::progressCallback);
    curl_easy_setopt (c, CURLOPT_XFERINFODATA, this);
    // curl leaves the progress callback uncalled unless this is turned off, and shouldCancel would
    // never be asked.
    curl_easy_setopt (c, CURLOPT_NOPROGRESS, 0L);
   #if LIBCURL_VERSION_NUM >= 0x075700
    // A transfer stopped while a name is still being looked up does not wait
    // for the lookup (which only libc runs) to time out.
    curl_easy_setopt (c, CURLOPT_QUICK_EXIT, 1L);
   #endif

    // CURLOPT_POSTFIELDS does not copy the text, so this string has to outlive curl_easy_perform.
    // With an empty body the request stays a GET.
    const auto body = request.postBody.toStdString();
    if (! body.empty())
    {
        curl_easy_setopt (c, CURLOPT_POSTFIELDSIZE, (long) body.size());
        curl_easy_setopt (c, CURLOPT_POSTFIELDS, body.c_str());
    }

    const auto result = curl_easy_perform (c);

    long status = 0;
    curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = (int) status;
    outcome.connected = status != 0;
    outcome.cancelled = result == CURLE_ABORTED_BY_CALLBACK;

    // A response without a body still gets its status and headers looked at.
    if (result == CURLE_OK && ! bodyBegun)
        beginBody();

    // Worked out after beginBody, which may set `stopped` even though curl succeeded. An error
    // status such as 404 with its whole body still counts as complete, so callers must look at
    // `status` as well.
    outcome.complete = result == CURLE_OK && ! stopped;
    curl = nullptr;
    return outcome;
}
