// What the processor does while another program on this computer holds the report port: the unit's reports
// cannot reach this one, so no report would ever end PLUGIN_INIT and no knob change would reach the unit.
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

void PluginProcessor::followBusyReportPort (const juce::Identifier& property)
{
    if (property != REPORT_PORT_BUSY && property != PLUGIN_INIT)
        return;

    if (property == REPORT_PORT_BUSY)
        updateConnectionFlag();

    const int busyPort = apvts.state.getProperty (REPORT_PORT_BUSY, 0);
    const bool wasBusy = reportPortWasBusy;
    reportPortWasBusy = busyPort > 0;

    // DEVICE_IP rather than the binding itself: the receiver may find the port held before the binding's
    // check is over, and a binding that succeeds raises PLUGIN_INIT again, which comes back here. One that
    // fails clears DEVICE_IP first.
    if (apvts.state.getProperty (DEVICE_IP).toString().trim().isEmpty())
        return;

    if (busyPort > 0)
    {
        // Bound over HTTP but deaf to the unit: the host's and the editor's changes go to the unit all the same.
        if (static_cast<bool> (pluginInitValue.getValue()))
            pluginInitValue = false;
    }
    else if (property == REPORT_PORT_BUSY && wasBusy)
    {
        // The port is ours now: the unit's next report shows what it holds, its own panel's changes included,
        // and is taken whole, as after a binding.
        pluginInitValue = true;
    }
}

} // namespace MVW
