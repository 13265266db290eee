/*
 * Decides whether a reply may be gzipped and compresses it in one pass. It also finds the socket
 * behind a request by its port pair, because handlers are not given it, so that a waiting handler
 * can poll that socket for a client hang-up.
 */
#include "tools/standin/Transport.h"

#include "tools/standin/Standin.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstdlib>

namespace standin {

// Reads the comma-separated items in turn, each lowercased and trimmed, with the name taken before
// any ';'. The first "gzip" item decides the result: "deflate, GZIP" gives true, "gzip;q=0" gives
// false, "gzip;q=0.5" gives true, and a value with no gzip item gives false.
bool AcceptsGzip(const std::string& acceptEncoding) {
    size_t start = 0;
    while (start < acceptEncoding.size()) {
        size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos) end = acceptEncoding.size();
        std::string item = Lower(acceptEncoding.substr(start, end - start));
        start = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        const size_t semicolon = item.find(';');
        std::string name = item.substr(0, semicolon);
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name != "gzip") continue;
        if (semicolon == std::string::npos) return true;
        const size_t q = item.find("q=", semicolon);
        return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
    }
    return false;
}

bool Gzip(const std::string& text, std::string& compressed) {
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer instead of zlib's. The fastest
    // level, so that a large download runs at close to the loopback's speed.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives room for the whole stream, so one Z_FINISH call completes it; the string
    // is then cut to the bytes actually written.
    compressed.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// Walks /proc/self/fd (Linux), skipping the directory's own descriptor and names that are not
// numbers. The first IPv4 socket whose local port and peer port both match wins.
int ConnectionSocket(int localPort, int remotePort) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort)
            continue;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            ntohs(peer.sin_port) != remotePort)
            continue;
        found = static_cast<int>(fd);
        break;
    }
    closedir(fds);
    return found;
}

bool PeerClosed(int socket) {
    // The zero timeout makes this a check, not a wait; POLLRDHUP reports a peer that has shut its
    // side even though unread data may remain.
    pollfd watch{socket, POLLRDHUP, 0};
    if (poll(&watch, 1, 0) <= 0) return false;
    return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace standin
