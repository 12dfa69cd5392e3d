#pragma once

#include "HttpMessage.h"

#include <netinet/in.h>

namespace sva::unit
{

class EventLog;
class HostRegistry;
class KnobState;
class UnitSettings;

/** The unit's web pages: "/dinfo" (name and serial number), "/info" (report port) and "/knob?" (sets
    knobs). Produces the response for one parsed request and writes the request's event line. */
class UnitPages
{
public:
    UnitPages(UnitSettings& settings, KnobState& knobs, HostRegistry& hosts, EventLog& log);

    HttpResponse handle(const HttpRequest& request, const in_addr& peer);

    /** The "/dinfo" page as a working unit serves it. */
    HttpResponse deviceInfoPage() const;
    /** The "/info" page as a working unit serves it. */
    HttpResponse infoPage() const;

private:
    HttpResponse knobRequest(const HttpRequest& request, const in_addr& peer);

    UnitSettings& settings;
    KnobState& knobs;
    HostRegistry& hosts;
    EventLog& log;
};

} // namespace sva::unit
