/*
 * Answers the unit's HTTP requests. `handle` first records the peer in the host registry, then
 * routes each request. GET /knob goes to `knobRequest`, which parses the query and applies it to
 * the knob state. The /dinfo and /info pages are built from the settings, and two settings flags
 * switch them to 404 or 500 answers. Each request ends in exactly one event line in the log, and
 * /knob lines also carry the parsed pairs and the held knob ids.
 */
#include "UnitPages.h"

#include "EventLog.h"
#include "HostRegistry.h"
#include "KnobQuery.h"
#include "KnobState.h"
#include "NetUtil.h"
#include "UnitSettings.h"

namespace sva::unit
{
namespace
{
// The plug-in treats a "/dinfo" answer shorter than this (status line, headers and body) as an error page.
constexpr size_t minimumDeviceInfoLength = 200;

// Turns each pair into a two-string array through `jsonQuote`, so one pair ("1","7") gives
// [["1","7"]] and an empty list gives [].
std::string knobPairsJson(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string json = "[";
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        if (i > 0)
            json += ',';
        json += "[" + jsonQuote(pairs[i].first) + "," + jsonQuote(pairs[i].second) + "]";
    }
    return json + "]";
}

// Ids {2,5} give [2,5]; an empty vector gives [], which is what a failed knob query logs because
// nothing was applied.
std::string idListJson(const std::vector<int>& ids)
{
    std::string json = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        json += (i > 0 ? "," : "") + std::to_string(ids[i]);
    return json + "]";
}
} // namespace

UnitPages::UnitPages(UnitSettings& settings, KnobState& knobs, HostRegistry& hosts, EventLog& log)
    : settings(settings), knobs(knobs), hosts(hosts), log(log)
{
}

HttpResponse UnitPages::deviceInfoPage() const
{
    const std::string& name = settings.name();
    HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = "<!DOCTYPE html>\n"
                    "<html>\n<head><title>"
                    + name + " device information</title></head>\n<body>\n<h1>" + name
                    + " Sollvara</h1>\n<pre>\nDevice: \"" + name + "\"\nSNR: \"" + settings.serial()
                    + "\"\nFirmware: \"2.0.0\"\nKnobs: \"8\"\n</pre>\n</body>\n</html>\n";

    // Short device names must not make the page look like an error page to the plug-in.
    while (response.serialise().size() < minimumDeviceInfoLength)
        response.body += ' ';
    // The padding loop re-serialises after every added blank, so it counts the status line and
    // headers, including any header that grows with the body, until the whole answer reaches 200
    // bytes; a long name needs no padding.
    return response;
}

HttpResponse UnitPages::infoPage() const
{
    HttpResponse response;
    response.contentType = "application/json";
    // "port" must be the first occurrence of that word in the whole answer: the plug-in reads the
    // digits seven characters after it.
    response.body = "{\"port\": " + std::to_string(settings.reportPort()) + ", \"name\": " + jsonQuote(settings.name())
                    + ", \"serial\": " + jsonQuote(settings.serial()) + ", \"knobs\": 8}\n";
    return response;
}

HttpResponse UnitPages::handle(const HttpRequest& request, const in_addr& peer)
{
    // Reading the report port is how a plug-in asks for the reports.
    hosts.touch(peer, HostRegistry::Clock::now(), request.method == "GET" && request.path == "/info");

    // Knob requests return here because `knobRequest` writes its own event line; the shared log
    // write at the end would otherwise record them twice.
    if (request.path == "/knob" && request.method == "GET")
        return knobRequest(request, peer);

    HttpResponse response;
    // The method is checked before the path, so a POST to /dinfo gets 405 with an Allow header
    // rather than the page or a 404.
    if (request.method != "GET")
    {
        response = makeErrorResponse(405, "Method Not Allowed", "");
        response.extraHeaders.emplace_back("Allow", "GET");
    }
    else if (request.path == "/dinfo")
    {
        // With the flag set, the body `makeErrorResponse` built is replaced by an HTML error page
        // while the 404 status is kept.
        if (settings.dinfo404())
        {
            response = makeErrorResponse(404, "Not Found", "");
            response.contentType = "text/html; charset=utf-8";
            response.body = "<!DOCTYPE html>\n<html>\n<head><title>Error 404</title></head>\n<body>\n"
                            "<h1>Error 404: Not Found</h1>\n<p>The requested page is not available.</p>\n"
                            "</body>\n</html>\n";
        }
        else
        {
            response = deviceInfoPage();
        }
    }
    else if (request.path == "/info")
    {
        // The peer has already been touched as wanting reports above, even when this answer is a
        // 500.
        response = settings.info500() ? makeErrorResponse(500, "Internal Server Error", "") : infoPage();
    }
    else
    {
        response = makeErrorResponse(404, "Not Found", "");
    }

    // The logged status is the one the branches settled on, for example 405 for a POST or 404 for
    // an unknown path.
    log.write(JsonObject()
                  .add("event", "http")
                  .add("from", ipToString(peer))
                  .add("method", request.method)
                  .add("target", request.target)
                  .add("status", response.status));
    return response;
}

HttpResponse UnitPages::knobRequest(const HttpRequest& request, const in_addr& peer)
{
    KnobQuery parsed;
    std::string error;
    // Knob values are applied only when the whole query parses; a bad query changes no knob and
    // leaves held empty.
    const bool ok = parseKnobQuery(request.query, parsed, error);

    std::vector<int> held;
    if (ok)
        held = knobs.applyRemote(parsed.values);

    // A successful reply is a default response with body "OK\n"; a failed one is a 400 carrying
    // the parser's message.
    HttpResponse response = ok ? HttpResponse() : makeErrorResponse(400, "Bad Request", error);
    if (ok)
        response.body = "OK\n";

    JsonObject event;
    event.add("event", "knob")
        .add("from", ipToString(peer))
        .add("query", request.query)
        .addRaw("pairs", knobPairsJson(parsed.rawPairs))
        .add("status", response.status)
        .addRaw("held", idListJson(held));
    // The error field appears only on failed queries, after the fields common to both outcomes.
    if (!ok)
        event.add("error", error);
    log.write(event);
    return response;
}

} // namespace sva::unit
