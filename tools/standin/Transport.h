// How replies travel: compression as the service does it, and whether the client is
// still connected while a reply is held back.
#pragma once

#include <string>

namespace standin {

// True when an Accept-Encoding value admits gzip (a "q=0" refuses it).
bool AcceptsGzip(const std::string& acceptEncoding);
// The gzip stream of the text; false when zlib fails.
bool Gzip(const std::string& text, std::string& compressed);

// The socket of our connection from a client's port on 127.0.0.1 to our port, or -1.
// The server library does not hand it to the handlers.
int ConnectionSocket(int localPort, int remotePort);
// True when the client has closed or reset the connection.
bool PeerClosed(int socket);

}  // namespace standin
