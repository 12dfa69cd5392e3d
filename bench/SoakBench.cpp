// A soak of two instances in one process, each restored with a project naming its own unit (two simulated
// units in namespaces of their own, both reporting to port 5005). The host moves a random knob every 50 ms,
// each unit's panel moves one every 2 s, and every 30 to 40 s one fault of every kind in turn: reports
// stop, the unit's program ends, a power cycle onto another report port, the link goes down, the unit's
// address changes, both units go off. Prints, as it goes and at the end: values that reached the wrong
// unit, lasting splits (a knob on which both sides disagree for 5 s or more outside a fault), values set
// during a fault that never reached the unit, and how long following a new address took.
// Figures only. Usage: bench_soak [minutes] (default 30).
#include "bench/BenchSupport.h"
#include "bench/MessageThreadWatch.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using sva::test::MessageThread;
using sva::test::NetTopology;
using sva::bench::nowMs;

namespace
{
    // Every loop below runs from knob 1 to 7; read() skips reported id 0, and neither the host nor
    // the panel ever sets it.
    constexpr int numKnobs = 8;
    // Each serial goes both to its unit's --serial option and into its instance's project state,
    // so instance i is restored naming unit i.
    const char* const serials[2] = { "SVSOAKA001", "SVSOAKB002" };
    // Each instance's host values carry their own fraction, so that a value at the wrong unit shows itself.
    constexpr float fractions[2] = { 0.25f, 0.75f };

    // Compares the fractional part of a value with the instance's fraction. For example, 37.25
    // belongs to instance 0 and 37.75 to instance 1. Whole numbers, such as the panel moves sent
    // below, belong to neither.
    bool isInstancesValue (double value, int instance)
    {
        return std::abs ((value - std::floor (value)) - fractions[instance]) < 0.001;
    }

    /** One simulated unit and what the bench knows it holds, read from its event stream. */
    struct Unit
    {
        // peer is the unit's place in the test network, owned by the topology.
        const NetTopology::Peer* peer = nullptr;
        // process is the running unit program, handed out by the topology. It is null when the
        // start fails.
        sva::test::ChildProcess* process = nullptr;
        std::string address;
        int reportPort = 5005;
        // linesRead indexes the process's received() lines, so each event line is parsed once.
        // start() sets it back to 0 for the new process.
        size_t linesRead = 0;
        // value mirrors what the unit holds for each knob; index 0 is never filled in.
        std::array<double, numKnobs> value {};
        // held is set by a panel "turn" and cleared by its "release". While it is set, reported
        // values do not overwrite the panel's value in the mirror.
        std::array<bool, numKnobs> held {};
        // These count values in reports from this unit that carry the other instance's fraction,
        // out of all the values received.
        int wrongUnitValues = 0;
        int valuesReceived = 0;

        // Starts the unit with the current reportPort and clears the mirror to zeros and nothing
        // held.
        bool start (NetTopology& topology, int instance)
        {
            process = topology.startUnit (*peer, SVA_UNIT_EXECUTABLE, { "--serial", serials[instance], "--report-interval-ms", "100",
                                                                        "--report-port", std::to_string (reportPort) });
            linesRead = 0;
            value = {};
            held = {};
            return process != nullptr;
        }

        void read (int instance)
        {
            if (process == nullptr)
                return;
            std::string line;
            // Calls readLine until it returns false. The lines are then taken from received(),
            // starting at linesRead.
            while (process->readLine (line, 1)) {}

            const auto& lines = process->received();
            for (; linesRead < lines.size(); ++linesRead)
            {
                const auto event = juce::JSON::parse (juce::String (lines[linesRead]));
                const auto kind = event.getProperty ("event", {}).toString();
                if (kind == "control")
                {
                    const auto words = juce::StringArray::fromTokens (event.getProperty ("line", {}).toString(), " ", {});
                    // A "turn K V" control line records V for knob K as held. A matching "release
                    // K" clears held, and V stays in the mirror.
                    if (words[0] == "turn" && words.size() == 3)
                    {
                        value[(size_t) words[1].getIntValue()] = words[2].getDoubleValue();
                        held[(size_t) words[1].getIntValue()] = true;
                    }
                    else if (words[0] == "release" && words.size() == 2)
                        held[(size_t) words[1].getIntValue()] = false;
                }
                else if (kind == "knob" && static_cast<int> (event.getProperty ("status", 0)) == 200)
                {
                    // Only knob events with status 200 count. Each pair is [id, value], and ids
                    // outside 1 to 7 are ignored.
                    if (const auto* pairs = event.getProperty ("pairs", {}).getArray())
                        for (const auto& pair : *pairs)
                        {
                            const int id = pair[0].toString().getIntValue();
                            const double v = pair[1].toString().getDoubleValue();
                            if (id < 1 || id >= numKnobs)
                                continue;
                            ++valuesReceived;
                            // The value is counted as wrong only when it carries the other
                            // instance's fraction and not this instance's own.
                            if (isInstancesValue (v, 1 - instance) && ! isInstancesValue (v, instance))
                                ++wrongUnitValues;
                            // Values outside 0 to 255 are clamped before they are stored; for
                            // example, 300 is kept as 255.
                            if (! held[(size_t) id])
                                value[(size_t) id] = juce::jlimit (0.0, 255.0, v);
                        }
                }
            }
        }
    };

    // count serves both as the number of fault kinds for the cycle and as the marker for no fault
    // in progress.
    enum class Fault { silent, processGone, powerCycleNewPort, linkDown, addressChange, bothOff, count };

    const char* faultName (Fault fault)
    {
        switch (fault)
        {
            case Fault::silent:            return "silent";
            case Fault::processGone:       return "process gone";
            case Fault::powerCycleNewPort: return "power cycle, new port";
            case Fault::linkDown:          return "link down";
            case Fault::addressChange:     return "address change";
            case Fault::bothOff:           return "both off";
            case Fault::count:             break;
        }
        return "?";
    }

    // Reads the parameter in plain units rather than 0 to 1, so it compares directly with the
    // mirrored unit values.
    float plainValue (MVW::PluginProcessor& processor, int knob)
    {
        return processor.apvts.getRawParameterValue (juce::String (knob))->load();
    }

    // Builds a throwaway processor, sets knob k to k*10 plus the instance's fraction (instance 0,
    // knob 3 gives 30.25), and stores the serial. It then returns the serialised state for
    // setStateInformation.
    juce::MemoryBlock projectState (int instance)
    {
        MVW::PluginProcessor source;
        for (int knob = 1; knob < numKnobs; ++knob)
        {
            auto* parameter = source.apvts.getParameter (juce::String (knob));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (knob * 10) + fractions[instance]));
        }
        source.apvts.state.setProperty (SERIAL, serials[instance], nullptr);
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }
} // namespace

int main (int argc, char** argv)
{
    // A non-numeric or small argument is raised to 0.2 minutes, which is 12 s.
    const double minutes = argc > 1 ? std::max (0.2, std::atof (argv[1])) : 30.0;
    sva::bench::isolateAndInitialise();
    {
        NetTopology topology;
        std::array<Unit, 2> units;
        if (! topology.addSubnet (1))
            return 1;
        for (int i = 0; i < 2; ++i)
        {
            // Unit i sits at host 2+i on subnet 1; its address is recorded so an address change
            // can delete it later.
            units[(size_t) i].peer = topology.addPeer (1, 2 + i);
            units[(size_t) i].address = NetTopology::peerAddress (1, 2 + i);
            if (units[(size_t) i].peer == nullptr || ! units[(size_t) i].start (topology, i))
            {
                std::fprintf (stderr, "cannot start the units: %s\n", topology.lastError().c_str());
                return 1;
            }
        }

        std::array<std::unique_ptr<MVW::PluginProcessor>, 2> instances;
        for (int i = 0; i < 2; ++i)
        {
            instances[(size_t) i] = std::make_unique<MVW::PluginProcessor>();
            const auto state = projectState (i);
            instances[(size_t) i]->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }

        // A fixed seed makes the sequence of knobs, values and fault gaps the same on every run.
        std::mt19937 random (20261213);
        const auto startMs = nowMs();
        const auto endMs = startMs + minutes * 60000.0;
        // The host moves a knob from the start, the panel from 2 s, and split checks begin at 0.5
        // s. The first fault comes 30 to 40 s in.
        auto nextHostMs = startMs, nextPanelMs = startMs + 2000.0, nextCheckMs = startMs + 500.0;
        auto nextFaultMs = startMs + 30000.0 + (double) (random() % 10000);
        double faultEndMs = 0, graceEndMs = 0;
        // faultIndex picks both the kind and the unit of the next fault. New addresses take host
        // numbers 20, 21 and so on.
        int faultIndex = 0, faultUnit = 0, nextAddressHost = 20, faults = 0;
        Fault fault = Fault::count;
        // touchedMs holds the last time either side set each knob. splitSinceMs holds when the
        // current disagreement began, with 0 meaning none.
        std::array<std::array<double, numKnobs>, 2> touchedMs {}, splitSinceMs {};
        // setDuringFault marks host values set on an affected instance during the current fault.
        // inLastingSplit makes each lasting split count only once.
        std::array<std::array<bool, numKnobs>, 2> setDuringFault {}, inLastingSplit {};
        int lastingSplits = 0, lostValues = 0, deliveredValues = 0, hostChanges = 0, panelMoves = 0, notFollowed = 0;
        std::vector<double> followMs;
        // movedAtMs is non-zero while the bench waits for the moved unit's instance to follow its
        // new address.
        double movedAtMs = 0;
        auto nextPrintMs = startMs + 60000.0;

        const auto printFigures = [&] (const char* heading)
        {
            std::printf ("%s after %.1f min: faults %d, host changes %d, panel moves %d, values at units %d/%d, "
                         "wrong-unit values %d/%d, lasting splits %d, values set during faults delivered %d lost %d\n",
                         heading, (nowMs() - startMs) / 60000.0, faults, hostChanges, panelMoves,
                         units[0].valuesReceived, units[1].valuesReceived, units[0].wrongUnitValues, units[1].wrongUnitValues,
                         lastingSplits, deliveredValues, lostValues);
            std::fflush (stdout);
        };

        // Each pass pumps messages for 5 ms and then checks every deadline. Deadlines advance by
        // fixed steps rather than from now, so after a slow pass they fire on the following passes
        // until they catch up.
        while (nowMs() < endMs)
        {
            MessageThread::pumpFor (5);
            const auto now = nowMs();
            for (int i = 0; i < 2; ++i)
                units[(size_t) i].read (i);

            if (now >= nextHostMs)
            {
                nextHostMs += 50.0;
                // A random instance gets a random knob from 1 to 7 and a value from 0 to 254 plus
                // that instance's fraction.
                const int i = (int) (random() % 2), knob = 1 + (int) (random() % 7);
                const float value = (float) (random() % 255) + fractions[i];
                auto* parameter = instances[(size_t) i]->apvts.getParameter (juce::String (knob));
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                touchedMs[(size_t) i][(size_t) knob] = now;
                // The value is marked only if that instance's unit is the one faulted, or if both
                // units are off.
                if (fault != Fault::count && (faultUnit == i || fault == Fault::bothOff))
                    setDuringFault[(size_t) i][(size_t) knob] = true;
                ++hostChanges;
            }

            if (now >= nextPanelMs)
            {
                nextPanelMs += 2000.0;
                for (int i = 0; i < 2; ++i)
                {
                    auto& unit = units[(size_t) i];
                    // The knob is drawn before the running check, so a stopped unit still uses up
                    // a random draw.
                    const int knob = 1 + (int) (random() % 7);
                    if (unit.process == nullptr || ! unit.process->running())
                        continue;
                    // Panel values are whole numbers with no fraction, so they never count as
                    // wrong-unit values.
                    unit.process->sendLine ("turn " + std::to_string (knob) + " " + std::to_string (random() % 255));
                    unit.process->sendLine ("release " + std::to_string (knob));
                    touchedMs[(size_t) i][(size_t) knob] = now;
                    setDuringFault[(size_t) i][(size_t) knob] = false; // the panel's value wins now
                    ++panelMoves;
                }
            }

            // Faults: one of each kind in turn, on alternating units.
            if (fault == Fault::count && now >= nextFaultMs)
            {
                // Kinds cycle silent through bothOff. The unit is (faultIndex/6 + faultIndex) % 2:
                // indices 0 to 5 hit units 0,1,0,1,0,1 and indices 6 to 11 hit 1,0,1,0,1,0, so
                // every kind meets both units across 12 faults.
                fault = static_cast<Fault> (faultIndex % static_cast<int> (Fault::count));
                faultUnit = (faultIndex / static_cast<int> (Fault::count) + faultIndex) % 2;
                ++faultIndex;
                ++faults;
                // Marks from before this fault are cleared, so only values set during it are
                // checked afterwards.
                setDuringFault = {};
                auto& unit = units[(size_t) faultUnit];
                const auto link = [&] (Unit& u, bool up) {
                    topology.run ("ip -n " + u.peer->netns + " link set " + u.peer->interfaceName + (up ? " up" : " down"));
                };
                std::printf ("fault %d at %.1f min: %s on unit %d\n", faults, (now - startMs) / 60000.0, faultName (fault), faultUnit);
                std::fflush (stdout);
                // Faults are undone 8 s later, except an address change, which sets faultEndMs to
                // now.
                faultEndMs = now + 8000.0;
                switch (fault)
                {
                    case Fault::silent:            unit.process->sendLine ("silent"); break;
                    case Fault::processGone:       unit.process->stop(); break;
                    // The link goes down before the program stops. When the fault ends, the report
                    // port switches between 5005 and 5006, the unit restarts, and the link comes
                    // back up.
                    case Fault::powerCycleNewPort: link (unit, false); unit.process->stop(); break;
                    case Fault::linkDown:          link (unit, false); break;
                    case Fault::bothOff:           units[0].process->stop(); units[1].process->stop(); break;
                    case Fault::addressChange:
                    {
                        // The old address is deleted before the new one is added in the unit's
                        // namespace, and the unit records its new address.
                        const auto next = NetTopology::peerAddress (1, nextAddressHost++);
                        topology.run ("ip -n " + unit.peer->netns + " addr del " + unit.address + "/24 dev " + unit.peer->interfaceName
                                      + " && ip -n " + unit.peer->netns + " addr add " + next + "/24 dev " + unit.peer->interfaceName);
                        unit.address = next;
                        movedAtMs = now;
                        faultEndMs = now; // nothing to undo: the unit runs on at its new address
                        break;
                    }
                    case Fault::count: break;
                }
            }

            // faultEndMs > 0 separates the undo step from the grace phase. Because an address
            // change sets faultEndMs to now, its no-op undo runs on the next pass and its grace
            // starts at once.
            if (fault != Fault::count && faultEndMs > 0 && now >= faultEndMs)
            {
                auto& unit = units[(size_t) faultUnit];
                const auto link = [&] (Unit& u, bool up) {
                    topology.run ("ip -n " + u.peer->netns + " link set " + u.peer->interfaceName + (up ? " up" : " down"));
                };
                switch (fault)
                {
                    case Fault::silent:            unit.process->sendLine ("resume"); break;
                    case Fault::processGone:       unit.start (topology, faultUnit); break;
                    case Fault::powerCycleNewPort: unit.reportPort = unit.reportPort == 5005 ? 5006 : 5005;
                                                   unit.start (topology, faultUnit); link (unit, true); break;
                    case Fault::linkDown:          link (unit, true); break;
                    case Fault::bothOff:           units[0].start (topology, 0); units[1].start (topology, 1); break;
                    case Fault::addressChange:     break;
                    case Fault::count:             break;
                }
                // From here fault stays set with faultEndMs 0 until graceEndMs, 10 s later. Split
                // checks keep skipping the affected unit during that time.
                faultEndMs = 0;
                graceEndMs = now + 10000.0;
            }

            if (movedAtMs > 0)
            {
                // Instance i is paired with unit i. The address counts as followed once the
                // instance's currentIp is the new address and UDP_CONNECTED is true; after 30 s
                // without that, it is counted as not followed.
                auto& moved = *instances[(size_t) faultUnit];
                const auto& state = moved.apvts.state;
                if (moved.currentIp == juce::String (units[(size_t) faultUnit].address)
                    && static_cast<bool> (state.getProperty (UDP_CONNECTED, false)))
                {
                    followMs.push_back (now - movedAtMs);
                    movedAtMs = 0;
                }
                else if (now - movedAtMs > 30000.0)
                {
                    ++notFollowed;
                    movedAtMs = 0;
                }
            }

            // The fault is over and the grace time has passed: every value set during the fault that no
            // panel move replaced must be at the unit.
            if (fault != Fault::count && faultEndMs == 0 && now >= graceEndMs)
            {
                // Each marked knob left alone for over 1.5 s counts as delivered if the mirror is
                // within 0.01 of the host value, and as lost otherwise. A panel move on that knob
                // clears its mark.
                for (int i = 0; i < 2; ++i)
                    for (int knob = 1; knob < numKnobs; ++knob)
                        if (setDuringFault[(size_t) i][(size_t) knob] && now - touchedMs[(size_t) i][(size_t) knob] > 1500.0)
                        {
                            const bool there = std::abs (units[(size_t) i].value[(size_t) knob] - plainValue (*instances[(size_t) i], knob)) < 0.01;
                            (there ? deliveredValues : lostValues) += 1;
                        }
                setDuringFault = {};
                fault = Fault::count;
                // The next fault comes 20 to 30 s after the grace ends.
                nextFaultMs = now + 20000.0 + (double) (random() % 10000);
            }

            // Splits: a knob nobody touched for 1.5 s on which the two sides disagree, outside faults.
            if (now >= nextCheckMs)
            {
                nextCheckMs += 500.0;
                for (int i = 0; i < 2; ++i)
                {
                    // Because fault stays set through the grace phase, an affected unit is skipped
                    // for the 8 s fault and the 10 s grace after it.
                    const bool faulted = fault != Fault::count && (faultUnit == i || fault == Fault::bothOff);
                    for (int knob = 1; knob < numKnobs; ++knob)
                    {
                        const bool quiet = now - touchedMs[(size_t) i][(size_t) knob] > 1500.0;
                        const bool differ = std::abs (units[(size_t) i].value[(size_t) knob] - plainValue (*instances[(size_t) i], knob)) >= 0.01;
                        auto& since = splitSinceMs[(size_t) i][(size_t) knob];
                        // Any of these conditions ends the streak, so a split must last without a
                        // break to be counted.
                        if (faulted || ! quiet || ! differ)
                        {
                            since = 0;
                            inLastingSplit[(size_t) i][(size_t) knob] = false;
                            continue;
                        }
                        if (since == 0)
                            since = now;
                        // A disagreement first seen at time t is counted at the first check at or
                        // after t + 5000 ms, about ten 500 ms checks later, and only once per
                        // streak.
                        if (now - since >= 5000.0 && ! inLastingSplit[(size_t) i][(size_t) knob])
                        {
                            inLastingSplit[(size_t) i][(size_t) knob] = true;
                            ++lastingSplits;
                            std::printf ("lasting split: instance %d knob %d host %.2f unit %.2f\n", i, knob,
                                         (double) plainValue (*instances[(size_t) i], knob), units[(size_t) i].value[(size_t) knob]);
                        }
                    }
                }
            }

            if (now >= nextPrintMs)
            {
                // Running figures are printed once a minute.
                nextPrintMs += 60000.0;
                printFigures ("so far");
            }
        }

        printFigures ("soak");
        std::printf ("address changes followed %zu, not followed within 30 s %d\n", followMs.size(), notFollowed);
        sva::bench::printSummary ("time to follow a new address", sva::bench::summarise (followMs), "ms");
        // Both processors are destroyed here, while the units and the test network still exist and
        // before shutdown.
        instances = {};
    }
    sva::bench::shutdown();
    return 0;
}
