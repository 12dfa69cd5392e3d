#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sva::unit
{

struct HttpRequest
{
    std::string method;
    std::string target;  // as received, e.g. "/knob?2/127.5"
    std::string path;    // target before '?'
    std::string query;   // target after the first '?', unchanged
    bool hasQuery = false;
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
};

/** Position just past the blank line that ends the request head (CRLF CRLF, or LF LF from lenient
    clients), or std::string::npos while the head is incomplete. */
size_t findHeadEnd(const std::string& buffer);

/** Checks the request line "METHOD SP /target SP HTTP/1.x". Returns false with a reason when it is not
    a well-formed HTTP/1.0 or 1.1 request line. */
bool parseRequestLine(const std::string& line, HttpRequest& request, std::string& reason);

/** Parses a complete request head: the request line and header lines of the form "Name: value". */
bool parseRequestHead(const std::string& head, HttpRequest& request, std::string& reason);

/** The first line of a buffer without its line ending, or false when no line end has arrived yet. */
bool firstLine(const std::string& buffer, std::string& line);

struct HttpResponse
{
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> extraHeaders;

    /** Status line, headers (Content-Length, Connection: close) and body. The plug-in takes any "404"
        after the first character of a page for an error page, so a Content-Length that would contain
        "404" is avoided by padding the body of non-404 answers with a newline. */
    std::string serialise() const;
};

HttpResponse makeErrorResponse(int status, const std::string& reason, const std::string& detail);

} // namespace sva::unit
