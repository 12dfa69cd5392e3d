/*
 * Builds JSON text and writes it as one line per event. JsonObject appends quoted keys and values
 * to a single string in call order, using jsonQuote for strings and plain digits for numbers.
 * EventLog::write adds a newline and prints the object under a mutex.
 */
#include "EventLog.h"

#include <cmath>
#include <cstdio>

namespace sva::unit
{

std::string jsonQuote(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte >= 0x7f)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(byte));
                    out += escaped;
                }
                else
                {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string formatNumber(double value)
{
    if (!std::isfinite(value))
        return "0";

    // Whole values below 1e15 print as integers, so 255.0 gives "255". Other values use six
    // significant digits: 127.5 gives "127.5" and 1e15 gives "1e+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));

    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

void JsonObject::key(const std::string& name)
{
    // A comma goes before every member except the first, since body holds only the members,
    // without braces.
    if (!body.empty())
        body += ',';
    body += jsonQuote(name);
    body += ':';
}

JsonObject& JsonObject::add(const std::string& name, const std::string& text)
{
    key(name);
    body += jsonQuote(text);
    return *this;
}

JsonObject& JsonObject::add(const std::string& name, const char* text)
{
    // A null pointer is written as an empty string.
    return add(name, std::string(text != nullptr ? text : ""));
}

JsonObject& JsonObject::add(const std::string& name, long long number)
{
    key(name);
    body += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::add(const std::string& name, bool flag)
{
    key(name);
    body += flag ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::addRaw(const std::string& name, const std::string& json)
{
    key(name);
    body += json;
    return *this;
}

void EventLog::write(const JsonObject& event)
{
    // The line is built before the lock is taken, so only the output is serialised; the flush
    // makes each event visible at once.
    const std::string line = event.str() + "\n";
    std::lock_guard<std::mutex> guard(lock);
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

void EventLog::error(const std::string& source, const std::string& message)
{
    write(JsonObject().add("event", "error").add("source", source).add("message", message));
}

} // namespace sva::unit
