// Message thread (start, wake, stop); run() is the engine's event-loop thread.
#include "ui/main/EngineThread.h"

// Runs the engine's loop on a highest-priority thread of its own and ends it in two stages.
// beginStop() only asks, while stop(), which the destructor also calls, waits as well.
EngineThread::EngineThread (VeloControl& veloToUse, RequestFlags& flags, ControlValues& values,
                            TemperatureLogger& temperatureLogger)
    : juce::Thread ("TarrowAudio_Brolix"), velo (veloToUse), loop (veloToUse, flags, values, &temperatureLogger)
{}

EngineThread::~EngineThread() { stop(); }

void EngineThread::startIfIdle()
{
    if (stopping.load() || isThreadRunning())
        return;
    startThread (juce::Thread::Priority::highest);
}

void EngineThread::wake() noexcept { velo.wake(); }

// The stopping flag comes first, so startIfIdle() starts nothing more; the wake comes last, so a
// roused loop finds the requests already made.
void EngineThread::beginStop() noexcept
{
    stopping.store (true);
    velo.requestStop();
    signalThreadShouldExit();
    velo.wake();
}

void EngineThread::stop()
{
    beginStop();
    if (waitForThreadToExit (stopTimeoutMs))
        return;
    juce::Logger::writeToLog ("The event-loop thread did not end within " + juce::String (stopTimeoutMs)
                              + " ms; still waiting for it");
    waitForThreadToExit (-1);
}

void EngineThread::run()
{
    loop.run ([this] { return threadShouldExit(); });
}
