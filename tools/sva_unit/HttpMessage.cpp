/*
 * Parses and checks the head of an HTTP request and builds responses. findHeadEnd reports where
 * the head ends in a buffer that may still be growing, firstLine reads the request line alone, and
 * parseRequestHead validates the request line and header syntax into an HttpRequest. Header values
 * are checked but not stored. HttpResponse::serialise writes a close-delimited response and pads
 * the body when the head would otherwise contain "404".
 */
#include "HttpMessage.h"

#include <cctype>

namespace sva::unit
{
namespace
{
bool isTokenChar(char c)
{
    // Method names: upper-case letters only keeps garbage such as "\x16\x03" (a TLS hello) out.
    return c >= 'A' && c <= 'Z';
}

bool isTargetChar(char c)
{
    // Accepts visible ASCII and bytes from 0x80 up; space, control bytes and DEL are rejected.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f;
}

std::string withoutCarriageReturn(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
} // namespace

size_t findHeadEnd(const std::string& buffer)
{
    // Whichever blank line comes first wins. "GET / HTTP/1.1\r\n\r\n" has the CRLF pair at 14 and
    // returns 18, just past the head; "\r\n\n" ends with the LF form.
    const size_t crlf = buffer.find("\r\n\r\n");
    const size_t lf = buffer.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

bool firstLine(const std::string& buffer, std::string& line)
{
    const size_t end = buffer.find('\n');
    // Without a newline, the first line is not complete yet.
    if (end == std::string::npos)
        return false;
    line = withoutCarriageReturn(buffer.substr(0, end));
    return true;
}

bool parseRequestLine(const std::string& line, HttpRequest& request, std::string& reason)
{
    const size_t firstSpace = line.find(' ');
    const size_t secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
    // Exactly two spaces are required. "GET /" and "GET / HTTP/1.1 x" both fail, and so does a
    // double space, which leaves a third space.
    if (firstSpace == std::string::npos || secondSpace == std::string::npos
        || line.find(' ', secondSpace + 1) != std::string::npos)
    {
        reason = "request line is not METHOD TARGET VERSION";
        return false;
    }

    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.version = line.substr(secondSpace + 1);

    if (request.method.empty() || request.method.size() > 16)
    {
        reason = "bad method";
        return false;
    }
    for (const char c : request.method)
    {
        if (!isTokenChar(c))
        {
            reason = "bad method";
            return false;
        }
    }

    if (request.target.empty() || request.target.front() != '/')
    {
        reason = "target must start with /";
        return false;
    }
    for (const char c : request.target)
    {
        if (!isTargetChar(c))
        {
            reason = "bad character in target";
            return false;
        }
    }

    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
    {
        reason = "unsupported HTTP version";
        return false;
    }

    // Splits at the first '?': "/info?a=1" gives path "/info" and query "a=1", and "/info?" sets
    // hasQuery with an empty query.
    const size_t question = request.target.find('?');
    request.hasQuery = question != std::string::npos;
    request.path = request.hasQuery ? request.target.substr(0, question) : request.target;
    request.query = request.hasQuery ? request.target.substr(question + 1) : std::string();
    return true;
}

bool parseRequestHead(const std::string& head, HttpRequest& request, std::string& reason)
{
    size_t start = 0;
    bool firstLineDone = false;

    while (start < head.size())
    {
        size_t end = head.find('\n', start);
        // A last line without a newline is still parsed.
        if (end == std::string::npos)
            end = head.size();
        const std::string line = withoutCarriageReturn(head.substr(start, end - start));
        start = end + 1;

        if (!firstLineDone)
        {
            if (!parseRequestLine(line, request, reason))
                return false;
            firstLineDone = true;
            continue;
        }

        // The first blank line ends the head; nothing after it is examined.
        if (line.empty())
            break;

        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
        {
            reason = "malformed header line";
            return false;
        }
        // Header names may not hold spaces, control bytes or non-ASCII bytes, so "Host : x" is
        // malformed.
        for (size_t i = 0; i < colon; ++i)
        {
            const auto byte = static_cast<unsigned char>(line[i]);
            if (byte <= 0x20 || byte >= 0x7f)
            {
                reason = "malformed header name";
                return false;
            }
        }
    }

    // Reached only when head is empty, because the loop always handles the first line.
    if (!firstLineDone)
    {
        reason = "empty request";
        return false;
    }
    return true;
}

std::string HttpResponse::serialise() const
{
    std::string paddedBody = body;
    std::string whole;

    // A run of ten lengths in a row can all contain "404" (4040..4049), so allow a few more tries.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        head += "Content-Type: " + contentType + "\r\n";
        // The length always describes the padded body, so the header and the body agree on each
        // try.
        head += "Content-Length: " + std::to_string(paddedBody.size()) + "\r\n";
        for (const auto& [name, value] : extraHeaders)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";

        whole = head + paddedBody;
        const size_t marker = whole.find("404", 1);
        // Stops when the response is itself a 404, when no "404" appears, or when it first appears
        // in the body. For a 404-byte body the length header holds "404", so one newline makes it
        // 405. After 16 tries the last form is returned as it is.
        if (status == 404 || marker == std::string::npos || marker >= head.size())
            break;

        // The "404" comes from the header block (the length): one more byte changes it.
        paddedBody += '\n';
    }

    return whole;
}

HttpResponse makeErrorResponse(int status, const std::string& reason, const std::string& detail)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    // The body reads, for example, "Error 400: Bad Request (no target)\n"; the parenthesis is left
    // out when detail is empty.
    response.body = "Error " + std::to_string(status) + ": " + reason + (detail.empty() ? "" : " (" + detail + ")") + "\n";
    return response;
}

} // namespace sva::unit
