/*
 * Wraps one libcurl easy handle for GET and POST requests whose replies go to a string or a file.
 * Each request builds a Transfer on its stack and calls Begin to reset the handle and set the
 * shared options, then sets its own write target. Most requests then call Perform to attach the
 * body, headers and credential and run the transfer. The Transfer's destructor closes and wipes
 * what the request held. stallSeconds is process-wide, while cancelRequested, posting and bodySent
 * belong to the object and are read by CheckCancel during a transfer.
 */
#include "Common/EasyCurl.h"

#include "Common/TextHelpers.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long ConnectTimeoutSeconds = 30;
constexpr long NormalStallSeconds = 60;
// Read by each Begin, so a change reaches only the requests begun after it, on any instance.
std::atomic<long> stallSeconds{NormalStallSeconds};

// Response and trace files may carry service data: owner-only from creation on. The
// mode given to open applies only to a new file, so one left behind with a wider mode
// is narrowed before anything is written into it.
FILE* OpenPrivateFile(const wxString& path) {
    // O_TRUNC empties a file left from before, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(path.utf8_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor, so only a failed fdopen closes it here.
    FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

// The test ignores case and matches anywhere in the line: "Set-Cookie: id=1" lowers to text
// containing "cookie", so it is dropped from a trace.
bool MentionsSecret(const std::string& line) {
    std::string lower(line);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("authorization") != std::string::npos || lower.find("cookie") != std::string::npos;
}

}  // namespace

// What one request holds while it runs; everything is closed, wiped and freed when
// the request returns, on every path.
struct EasyCurl::Transfer {
    FILE* trace = nullptr;
    FILE* out = nullptr;
    std::string received;
    std::string headerBytes;
    std::string utf8Body;
    curl_slist* headerList = nullptr;

    ~Transfer() {
        if (out) std::fclose(out);
        if (trace) std::fclose(trace);
        // Header strings are overwritten with spaces before the list is freed, because a bearer
        // line may sit among them.
        for (curl_slist* item = headerList; item; item = item->next)
            if (item->data) std::memset(item->data, ' ', std::strlen(item->data));
        curl_slist_free_all(headerList);
        WipeString(utf8Body);
        WipeString(received);
    }
};

EasyCurl::EasyCurl(wxString agent) : userAgent(std::move(agent)) {
    curl_global_init(CURL_GLOBAL_ALL);
    curl = curl_easy_init();
    if (!curl) wxLogError("Failed to initialise CURL!");
}

EasyCurl::~EasyCurl() {
    if (curl) curl_easy_cleanup(curl);
    curl_global_cleanup();
}

// The path is cleared first, so a rejected path leaves tracing off. A path is taken only when its
// folder exists and is writable; a bare name means the current folder.
void EasyCurl::SetDebugFile(const wxString& path) {
    debugFile.clear();
    if (path.empty()) return;
    const wxFileName name(path);
    if (!name.IsOk()) return;
    const wxString folder = name.GetPath().empty() ? wxString(".") : name.GetPath();
    if (!wxFileName::DirExists(folder) || !wxFileName::IsDirWritable(folder)) return;
    debugFile = path;
    if (wxFileName::FileExists(path)) wxRemoveFile(path);
}

void EasyCurl::SetStallSecondsForTests(long seconds) {
    stallSeconds = seconds > 0 ? seconds : NormalStallSeconds;
}

long EasyCurl::LastStatus() const {
    long status = 0;
    if (!curl || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
}

// Returns the failing option's code from the enclosing function, so it works only where curl is in
// scope and the function returns an int.
#define MB_SETOPT(option, value)                                                      \
    do {                                                                              \
        const CURLcode rc_ = curl_easy_setopt(curl, option, value);                   \
        if (rc_ != CURLE_OK) return static_cast<int>(rc_);                            \
    } while (0)

int EasyCurl::Begin(Transfer& transfer, const wxString& url, bool toFile) {
    // The reset drops every option of the previous request. Begin must therefore come before a
    // caller sets its write target or header callback, and each request sets all its options anew.
    curl_easy_reset(curl);

    if (!debugFile.empty()) {
        // The trace file is recreated for each request, so it holds only the latest request.
        if (wxFileName::FileExists(debugFile)) wxRemoveFile(debugFile);
        transfer.trace = OpenPrivateFile(debugFile);
        if (transfer.trace) {
            MB_SETOPT(CURLOPT_VERBOSE, 1L);
            MB_SETOPT(CURLOPT_DEBUGFUNCTION, &EasyCurl::WriteTrace);
            MB_SETOPT(CURLOPT_DEBUGDATA, transfer.trace);
        }
    }

    const wxScopedCharBuffer utf8Url = url.utf8_str();
    MB_SETOPT(CURLOPT_URL, utf8Url.data());
    // An empty encoding list asks libcurl to offer every encoding it supports and to decode the
    // reply, so the files hold the decoded body.
    if (toFile) MB_SETOPT(CURLOPT_ACCEPT_ENCODING, "");
    const wxScopedCharBuffer utf8Agent = userAgent.utf8_str();
    MB_SETOPT(CURLOPT_USERAGENT, utf8Agent.data());

    // A dead or stalled peer must not hang the window or the worker; nothing but
    // web protocols, verified TLS and no redirects.
    MB_SETOPT(CURLOPT_NOSIGNAL, 1L);
    MB_SETOPT(CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    // With a limit of 1 byte per second, a transfer that moves nothing for stallSeconds is
    // aborted.
    MB_SETOPT(CURLOPT_LOW_SPEED_LIMIT, 1L);
    MB_SETOPT(CURLOPT_LOW_SPEED_TIME, stallSeconds.load());
    MB_SETOPT(CURLOPT_PROTOCOLS_STR, "http,https");
    MB_SETOPT(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    MB_SETOPT(CURLOPT_FOLLOWLOCATION, 0L);
    MB_SETOPT(CURLOPT_SSL_VERIFYPEER, 1L);
    MB_SETOPT(CURLOPT_SSL_VERIFYHOST, 2L);

    // The caller's write data must match the writer: a FILE for the stream writer, a std::string
    // for the string writer.
    MB_SETOPT(CURLOPT_WRITEFUNCTION, toFile ? &EasyCurl::WriteToStream : &EasyCurl::WriteToString);
    // A cancel must not wait for a stalled peer's cut-off.
    if (cancelRequested) {
        // Installed only when a cancel callback exists; without one, the transfer runs until it
        // ends or times out.
        MB_SETOPT(CURLOPT_XFERINFOFUNCTION, &EasyCurl::CheckCancel);
        MB_SETOPT(CURLOPT_XFERINFODATA, this);
        MB_SETOPT(CURLOPT_NOPROGRESS, 0L);
    }
    return CURLE_OK;
}

int EasyCurl::Perform(Transfer& transfer, const wxString* body, wxArrayString& headers, AuthType authType,
                      std::string& credential) {
    if (body) {
        const wxScopedCharBuffer utf8 = body->utf8_str();
        transfer.utf8Body.assign(utf8.data(), utf8.length());  // the whole text, NULs too
        // The converted buffer may hold secrets too.
        std::memset(const_cast<char*>(utf8.data()), ' ', utf8.length());
        // POSTFIELDS keeps only the pointer, so the body must stay in the Transfer until the
        // transfer ends; the size set next counts the whole string.
        MB_SETOPT(CURLOPT_POSTFIELDS, transfer.utf8Body.c_str());
        MB_SETOPT(CURLOPT_POSTFIELDSIZE, static_cast<long>(transfer.utf8Body.size()));
    }

    // Lines from index callerLines onward are the ones added here, and only those are wiped after
    // being copied into the list.
    const size_t callerLines = headers.size();
    if (!credential.empty() && authType == AuthBearer)
        headers.Add("Authorization: Bearer " + wxString::FromUTF8(credential.data(), credential.size()));
    for (const wxString& line : headers) {
        const wxScopedCharBuffer utf8 = line.utf8_str();
        curl_slist* grown = curl_slist_append(transfer.headerList, utf8.data());
        std::memset(const_cast<char*>(utf8.data()), ' ', utf8.length());
        // A failed append leaves the old list intact in the Transfer, which frees it.
        if (!grown) return static_cast<int>(CURLE_OUT_OF_MEMORY);
        transfer.headerList = grown;
    }
    for (size_t i = callerLines; i < headers.size(); ++i) WipeString(headers[i]);
    if (transfer.headerList) MB_SETOPT(CURLOPT_HTTPHEADER, transfer.headerList);

    if (!credential.empty() && authType == AuthBasic) {
        MB_SETOPT(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        MB_SETOPT(CURLOPT_USERPWD, credential.c_str());
    }

    posting = body != nullptr;
    bodySent = false;
    // A cancel that came before the request started leaves it unsent.
    if (cancelRequested && cancelRequested()) {
        posting = false;
        curl_easy_setopt(curl, CURLOPT_USERPWD, static_cast<char*>(nullptr));
        return Cancelled;
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (posting) {
        curl_off_t uploaded = 0;
        long requestSize = 0;
        // An empty body counts as sent once any request bytes went out; a 10-byte body counts as
        // sent once at least 10 bytes were uploaded.
        bodySent = transfer.utf8Body.empty()
                       ? curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK && requestSize > 0
                       : curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK &&
                             uploaded >= static_cast<curl_off_t>(transfer.utf8Body.size());
    }
    posting = false;
    // Let libcurl drop its copy of the credential now rather than at the next reset.
    curl_easy_setopt(curl, CURLOPT_USERPWD, static_cast<char*>(nullptr));
    return static_cast<int>(rc);
}

#undef MB_SETOPT

namespace {
// Wipes a by-value credential on every return of a request.
struct CredentialWipe {
    std::string& credential;
    // Runs on every return of the request, early ones included, so the by-value copy is wiped even
    // when Begin fails.
    ~CredentialWipe() { WipeString(credential); }
};
}  // namespace

// Takes no headers or credential and skips Perform. responseHeaders therefore stays empty, and a
// cancel is not checked before the transfer starts. The reply is decoded even after a failure, so
// partial data comes back.
int EasyCurl::GetToString(const wxString& url, wxString& reply) {
    responseHeaders.clear();
    if (!curl) return -1;
    Transfer transfer;
    int rc = Begin(transfer, url, false);
    if (rc != CURLE_OK) return rc;
    reply.clear();
    rc = curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.received);
    if (rc != CURLE_OK) return rc;
    rc = curl_easy_perform(curl);
    reply = DecodeText(transfer.received.data(), transfer.received.size());
    return rc;
}

int EasyCurl::GetToFile(const wxString& url, const wxString& outFile, wxArrayString headers, AuthType authType,
                        std::string credential) {
    CredentialWipe wipe{credential};
    responseHeaders.clear();
    if (!curl) return -2;
    Transfer transfer;
    int rc = Begin(transfer, url, true);
    if (rc != CURLE_OK) return rc;
    // Response headers are gathered with the string writer and decoded after the transfer, whether
    // it succeeded or not.
    rc = curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &EasyCurl::WriteToString);
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.headerBytes);
    if (rc != CURLE_OK) return rc;

    // The file is opened only after Begin succeeded, so a failed option leaves an existing output
    // file untouched.
    transfer.out = OpenPrivateFile(outFile);
    if (!transfer.out) return NoOutputFile;
    rc = curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.out);
    if (rc != CURLE_OK) return rc;
    rc = Perform(transfer, nullptr, headers, authType, credential);
    responseHeaders = DecodeText(transfer.headerBytes.data(), transfer.headerBytes.size());
    return rc;
}

int EasyCurl::PostToFile(const wxString& url, const wxString& body, const wxString& outFile, wxArrayString headers,
                         AuthType authType, std::string credential) {
    CredentialWipe wipe{credential};
    responseHeaders.clear();
    if (!curl) return -1;
    Transfer transfer;
    int rc = Begin(transfer, url, true);
    if (rc != CURLE_OK) return rc;
    transfer.out = OpenPrivateFile(outFile);
    if (!transfer.out) return NoOutputFile;
    rc = curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.out);
    if (rc != CURLE_OK) return rc;
    return Perform(transfer, &body, headers, authType, credential);
}

int EasyCurl::PostToString(const wxString& url, const wxString& body, std::string& reply, wxArrayString headers,
                           AuthType authType, std::string credential) {
    CredentialWipe wipe{credential};
    responseHeaders.clear();
    // reply is wiped at once, so it comes back empty from any failure before Perform. The swap
    // then hands over the received bytes without a copy, and leaves the emptied old text to be
    // wiped with the Transfer.
    WipeString(reply);
    if (!curl) return -1;
    Transfer transfer;
    int rc = Begin(transfer, url, false);
    if (rc != CURLE_OK) return rc;
    rc = curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.received);
    if (rc != CURLE_OK) return rc;
    rc = Perform(transfer, &body, headers, authType, credential);
    reply.swap(transfer.received);
    return rc;
}

int EasyCurl::GetWithAccept(const wxString& url, const wxString& outFile, const wxString& acceptType) {
    if (!curl) return -2;
    wxArrayString headers;
    if (!acceptType.empty()) headers.Add("Accept: " + acceptType);
    return GetToFile(url, outFile, headers, AuthNone, std::string());
}

size_t EasyCurl::WriteToStream(char* data, size_t size, size_t count, void* target) {
    FILE* file = static_cast<FILE*>(target);
    // Returning fewer bytes than offered makes libcurl abort with a write error, so once the
    // stream has failed, every later block stops the transfer.
    if (!file || std::ferror(file)) return 0;
    return std::fwrite(data, 1, size * count, file);
}

size_t EasyCurl::WriteToString(char* data, size_t size, size_t count, void* target) {
    std::string* text = static_cast<std::string*>(target);
    // Returning 0 for a missing target aborts the transfer.
    if (!text) return 0;
    text->append(data, size * count);
    return size * count;
}

int EasyCurl::CheckCancel(void* self, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    const EasyCurl* client = static_cast<const EasyCurl*>(self);
    // Asked for every request, so that the owner learns of the cancel as early as ever.
    if (!client->cancelRequested || !client->cancelRequested()) return 0;
    // Outside a post, or when cancelEndsSentPosts is set, a cancel aborts at once; otherwise a
    // post whose body is already out runs on.
    if (!client->posting || client->cancelEndsSentPosts) return 1;
    // Sent once the whole body has gone out; an empty body once the request has.
    long requestSize = 0;
    // With uploadTotal 500, 500 bytes uploaded counts as sent and the transfer continues, while
    // 499 aborts it. When no upload total is known, any request bytes sent count as sent.
    const bool sent = uploadTotal > 0 ? uploaded >= uploadTotal
                                      : curl_easy_getinfo(client->curl, CURLINFO_REQUEST_SIZE, &requestSize) == CURLE_OK &&
                                            requestSize > 0;
    return sent ? 0 : 1;
}

std::string EasyCurl::TraceText(curl_infotype type, const char* data, size_t size) {
    const char* mark;
    switch (type) {
        case CURLINFO_TEXT: mark = "* "; break;
        case CURLINFO_HEADER_IN: mark = "< "; break;
        case CURLINFO_HEADER_OUT: mark = "> "; break;
        // Only libcurl's info text and headers are traced; body data and other kinds give nothing.
        default: return std::string();
    }
    std::string out;
    size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size - start);
        const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
        std::string line(data + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An outgoing header block "Authorization: Bearer x\r\nHost: h\r\n" becomes "> Host: h\n":
        // the CR is removed and the line naming the secret is dropped.
        if (MentionsSecret(line)) continue;
        out += mark;
        out += line;
        out += '\n';
    }
    return out;
}

int EasyCurl::WriteTrace(CURL*, curl_infotype type, char* data, size_t size, void* traceFile) {
    FILE* file = static_cast<FILE*>(traceFile);
    if (!file) return 0;
    const std::string text = TraceText(type, data, size);
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
    // libcurl expects 0 from a debug callback; a failed write only shortens the trace.
    return 0;
}

wxString UrlEncode(wxString text, bool keepAmpersand) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.length() * 3);
    for (size_t i = 0; i < utf8.length(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(utf8.data()[i]);
        // Bytes 0x41 to 0x7E stay as they are and all others become %XX: "a b" gives "a%20b", and
        // the digit "1" gives "%31". "&" stays only when keepAmpersand is set.
        if ((byte >= 0x41 && byte <= 0x7E) || (keepAmpersand && byte == 0x26)) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return wxString::FromAscii(out.c_str());
}
