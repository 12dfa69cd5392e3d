// How soon the plug-in and the unit agree on every knob after the unit comes back from an outage during
// which the host moved a knob: from the unit's return to its first report, and from that report until both
// sides hold the same value for every knob. Outages of 3.5, 5.5 and 7 s (and 70 s with --long), each begun
// at several phases of the plug-in's 1 s timer; median and maximum over the phases. Figures only.
#include "bench/BenchSupport.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"
#include "tests/support/UnitKnobPositions.h"

#include <cmath>
#include <cstdio>

using sva::test::MessageThread;

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    std::vector<std::string> unitOptions (int reportPort)
    {
        return { "--bind", "10.77.1.2", "--serial", "SVBENCH017", "--report-interval-ms", "100",
                 "--report-port", std::to_string (reportPort) };
    }

    /** Stamps the first report (a new knob text, or reports heard again) after it is armed. */
    struct FirstReportWatch : juce::ValueTree::Listener
    {
        explicit FirstReportWatch (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~FirstReportWatch() override { tree.removeListener (this); }

        void arm() { firstReportMs = -1; armed = true; }

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            const bool report = (property == UDP_JSON_DATA_KNOBS && changed.getProperty (property).toString().isNotEmpty())
                             || (property == UDP_CONNECTED && static_cast<bool> (changed.getProperty (property)));
            if (armed && report)
            {
                firstReportMs = nowMs();
                armed = false;
            }
        }

        juce::ValueTree& tree;
        bool armed = false;
        double firstReportMs = -1;
    };

    bool agree (MVW::PluginProcessor& processor, const sva::test::UnitKnobValues& unit)
    {
        for (int knob = 0; knob < (int) unit.size(); ++knob)
            if (std::abs (processor.apvts.getRawParameterValue (juce::String (knob))->load() - unit[(size_t) knob]) > 0.005f)
                return false;
        return true;
    }

    void setHostValue (MVW::PluginProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    enum class Way { linkBackUp, restartSamePort, restartNewPort };
    const char* wayLabel (Way way)
    {
        switch (way)
        {
            case Way::linkBackUp:      return "link down and up";
            case Way::restartSamePort: return "switched off and on, same report port";
            case Way::restartNewPort:  return "switched off and on, new report port";
        }
        return "?";
    }

    struct Figures { std::vector<double> toFirstReport, firstReportToAgreement, returnToAgreement; int missed = 0; };

    /** One outage of offMs and return, begun phaseMs after the binding so that the plug-in's 1 s timer
        meets it at another point each round; adds its times to the figures. */
    bool measureOnce (Way way, int offMs, int phaseMs, int round, Figures& figures)
    {
        sva::test::NetTopology topology;
        const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
        if (peer == nullptr)
        {
            std::fprintf (stderr, "cannot build the test network: %s\n", topology.lastError().c_str());
            return false;
        }

        auto* unit = topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, unitOptions (5701));
        if (unit == nullptr)
            return false;
        unit->sendLine ("turn 4 44");
        unit->sendLine ("release 4");

        MVW::PluginProcessor processor;
        auto& state = processor.apvts.state;
        if (! MessageThread::pumpUntil ([&] { return processor.currentIp.isNotEmpty() && ! static_cast<bool> (state.getProperty (PLUGIN_INIT))
                                                   && static_cast<bool> (state.getProperty (UDP_CONNECTED)); }, 30000))
        {
            std::fprintf (stderr, "%s: the unit was not bound\n", wayLabel (way));
            return true;
        }
        MessageThread::pumpFor (phaseMs);

        auto setLink = [&] (bool up) {
            return topology.run ("ip netns exec " + peer->netns + " ip link set " + peer->interfaceName + (up ? " up" : " down"));
        };

        const auto wentAway = nowMs();
        if (way == Way::linkBackUp)
            setLink (false);
        else
            unit->stop();

        // The host moves a knob while the unit cannot be reached.
        MessageThread::pumpFor (500);
        setHostValue (processor, "3", 100.0f + (float) round);
        MessageThread::pumpFor (juce::jmax (0, offMs - (int) (nowMs() - wentAway)));

        FirstReportWatch watch (state);
        watch.arm();
        const auto returned = nowMs();
        if (way == Way::linkBackUp)
            setLink (true);
        else if ((unit = topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, unitOptions (way == Way::restartNewPort ? 5702 : 5701))) == nullptr)
            return false;

        double agreedMs = -1;
        MessageThread::pumpUntil ([&] {
            if (watch.firstReportMs < 0 || processor.currentIp.isEmpty())
                return false;
            const auto positions = sva::test::askUnitKnobPositions (*unit, 500);
            if (! positions.has_value() || ! agree (processor, *positions))
                return false;
            agreedMs = nowMs();
            return true;
        }, 60000);

        if (agreedMs < 0)
        {
            ++figures.missed;
            return true;
        }

        figures.toFirstReport.push_back (watch.firstReportMs - returned);
        figures.firstReportToAgreement.push_back (agreedMs - watch.firstReportMs);
        figures.returnToAgreement.push_back (agreedMs - returned);
        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    sva::bench::isolateAndInitialise();
    {
        // The 70 s outage takes long: only with --long.
        const bool withLong = argc > 1 && juce::String (argv[1]) == "--long";
        constexpr int phases[] = { 0, 250, 500, 750 };

        struct Series { Way way; int offMs; };
        std::vector<Series> series;
        for (const int offMs : { 3500, 5500, 7000 })
            for (const auto way : { Way::restartSamePort, Way::restartNewPort, Way::linkBackUp })
                series.push_back ({ way, offMs });
        if (withLong)
            series.push_back ({ Way::restartSamePort, 70000 });

        for (const auto& [way, offMs] : series)
        {
            Figures figures;
            int round = 0;
            for (const int phaseMs : phases)
                if (! measureOnce (way, offMs, phaseMs, round++, figures))
                    return 1;

            std::printf ("%s, away %.1f s (%d timer phases, %d without agreement within 60 s)\n", wayLabel (way),
                         offMs / 1000.0, (int) std::size (phases), figures.missed);
            sva::bench::printSummary ("  unit back -> first report", sva::bench::summarise (figures.toFirstReport), "ms");
            sva::bench::printSummary ("  first report -> every knob agrees (goal <= 1000)", sva::bench::summarise (figures.firstReportToAgreement), "ms");
            sva::bench::printSummary ("  unit back -> every knob agrees", sva::bench::summarise (figures.returnToAgreement), "ms");
            std::fflush (stdout);
        }
    }
    sva::bench::shutdown();
    return 0;
}
