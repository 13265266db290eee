// The program's only HTTP client: one libcurl easy handle, one synchronous request at
// a time on the calling thread. Objects are made and destroyed on the main thread
// only, because construction and destruction run libcurl's global set-up and clean-up.
#pragma once

#include "Common/SecureWipe.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <curl/curl.h>

#include <functional>
#include <string>

class EasyCurl {
public:
    enum AuthType { AuthNone = 0, AuthBasic = 1, AuthBearer = 2 };

    // Local result: the output file could not be opened (and, where the operation
    // says so, no handle).
    static constexpr int NoOutputFile = -1;
    // Result of a transfer that cancelRequested ended.
    static constexpr int Cancelled = CURLE_ABORTED_BY_CALLBACK;

    explicit EasyCurl(wxString userAgent);
    ~EasyCurl();
    EasyCurl(const EasyCurl&) = delete;
    EasyCurl& operator=(const EasyCurl&) = delete;

    // Turns the trace on for a usable path in a writable folder, off otherwise.
    void SetDebugFile(const wxString& path);

    // Result: 0 when the transfer completed (whatever the HTTP status), libcurl's
    // code when it failed, -1 without a handle.
    int GetToString(const wxString& url, wxString& reply);
    // -1 when the output file cannot be opened, -2 without a handle.
    int GetToFile(const wxString& url, const wxString& outFile, wxArrayString headers, AuthType authType,
                  std::string credential);
    // -1 without a handle or when the output file cannot be opened.
    int PostToFile(const wxString& url, const wxString& body, const wxString& outFile, wxArrayString headers,
                   AuthType authType, std::string credential);
    // A POST whose reply stays in memory, for replies that carry secrets and must
    // never reach a file. -1 without a handle.
    int PostToString(const wxString& url, const wxString& body, std::string& reply, wxArrayString headers,
                     AuthType authType, std::string credential);
    // GetToFile with one "Accept:" line (none for an empty type); -2 without a handle.
    int GetWithAccept(const wxString& url, const wxString& outFile, const wxString& acceptType);

    // The HTTP status of the last reply; 0 when none was received or without a handle.
    long LastStatus() const;

    // libcurl callbacks. The string callback takes a std::string and keeps the bytes
    // as received; the stream callback takes a FILE*.
    static size_t WriteToStream(char* data, size_t size, size_t count, void* target);
    static size_t WriteToString(char* data, size_t size, size_t count, void* target);
    static int WriteTrace(CURL* handle, curl_infotype type, char* data, size_t size, void* traceFile);
    static int CheckCancel(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // What the trace file receives for one chunk of libcurl's debug data: informational
    // text and header data, one marked line per line; any line that mentions
    // "authorization" or "cookie" in any case is left out. Bodies give nothing.
    static std::string TraceText(curl_infotype type, const char* data, size_t size);

    // Test seam: the low-speed cut-off (seconds below 1 byte/s) of later requests;
    // 0 restores the normal 60 s.
    static void SetStallSecondsForTests(long seconds);

    // Asked on the transfer's thread before a request starts (true: nothing is sent) and
    // while it runs, also while nothing arrives (about once a second then); true ends the
    // request with Cancelled. A POST whose body has gone out is not ended by it: the peer
    // may have carried it out already, so it runs on to its reply within the usual time
    // limits. Empty: asked nothing.
    std::function<bool()> cancelRequested;
    // True: cancelRequested ends a POST also after its body has gone out, for a request
    // that is worth nothing once cut short and must not keep the user waiting.
    bool cancelEndsSentPosts = false;
    // The last POST's body went out whole: the peer may have carried it out, whatever
    // became of the reply.
    bool bodySent = false;

    wxString userAgent;
    CURL* curl = nullptr;
    wxString responseHeaders;
    wxString debugFile;

private:
    struct Transfer;
    // The request in progress sends a body (PostToFile, PostToString).
    bool posting = false;
    int Begin(Transfer& transfer, const wxString& url, bool toFile);
    int Perform(Transfer& transfer, const wxString* body, wxArrayString& headers, AuthType authType,
                std::string& credential);
};

// Percent-encodes the UTF-8 bytes of text for addresses and form bodies: only the
// bytes 0x41 to 0x7E stay (and "&" when keepAmpersand is set).
wxString UrlEncode(wxString text, bool keepAmpersand);
