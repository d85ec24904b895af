// Message thread starts, wakes and stops it; its run() is the engine's
// event-loop thread, the only thread that drives the kit.
#pragma once

#include "engine/ControlValues.h"
#include "engine/RequestFlags.h"
#include "engine/TemperatureLogger.h"
#include "engine/VeloLoop.h"
#include "engine/VeloControl.h"

#include <juce_core/juce_core.h>

#include <atomic>

class EngineThread : private juce::Thread
{
public:
    EngineThread (VeloControl&, RequestFlags&, ControlValues&, TemperatureLogger&);
    /** Stops the thread if it still runs. */
    ~EngineThread() override;

    /** Starts the thread unless it runs or stopping has begun: once the
        application quits, nothing brings the loop back.
    */
    void startIfIdle();

    /** Ends the loop's current wait, so a raised flag is served at once. */
    void wake() noexcept;

    /** Begins stopping without waiting: the engine's waits end and the loop
        leaves after its pass. Safe to call more than once.
    */
    void beginStop() noexcept;

    /** Stops and returns only when the thread has ended. The engine's waits
        all end on the stop request, so after the first 5000 ms (reported) it
        keeps waiting rather than leaving a thread that uses freed objects.
    */
    void stop();

    bool isStopping() const noexcept { return stopping.load(); }
    bool isRunning() const noexcept { return isThreadRunning(); }

    /** "Refresh Devices": a refresh on the loop's next pass, whatever the spacing
        of the automatic ones.
    */
    void requestImmediateRefresh() noexcept { loop.requestImmediateRefresh(); }

    static constexpr int stopTimeoutMs = 5000;

private:
    void run() override;

    VeloControl& velo;
    VeloLoop loop;
    std::atomic<bool> stopping { false };
};
