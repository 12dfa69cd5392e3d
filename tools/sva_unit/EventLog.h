#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace sva::unit
{

/** Quotes a byte string as a JSON string literal. Control bytes and bytes above 0x7f are written as
    \u00XX escapes so that any input yields valid JSON. */
std::string jsonQuote(const std::string& text);

/** Writes a number in the short form used on the wire and on stdout: 255, 127.5, 42.37. */
std::string formatNumber(double value);

/** Builds one JSON object, member by member, in insertion order. */
class JsonObject
{
public:
    JsonObject& add(const std::string& key, const std::string& text);
    JsonObject& add(const std::string& key, const char* text);
    JsonObject& add(const std::string& key, long long number);
    JsonObject& add(const std::string& key, int number) { return add(key, static_cast<long long>(number)); }
    JsonObject& add(const std::string& key, bool flag);
    /** Adds an already serialised JSON value. */
    JsonObject& addRaw(const std::string& key, const std::string& json);

    std::string str() const { return "{" + body + "}"; }

private:
    void key(const std::string& name);
    std::string body;
};

/** The event stream on stdout: one JSON object per line, flushed at once, safe to call from any thread. */
class EventLog
{
public:
    explicit EventLog(std::FILE* out = stdout) : out(out) {}

    void write(const JsonObject& event);

    /** Convenience for {"event":"error","source":...,"message":...}. */
    void error(const std::string& source, const std::string& message);

private:
    std::FILE* out;
    std::mutex lock;
};

} // namespace sva::unit
