#include "processor/CQTV.h"

#include "editor/CQTVGUI.h"
#include "engine/io/InstrumentFile.h"
#include "processor/CQTVParameters.h"

namespace
{
// Runs a function on the message thread and waits for it, but gives up when
// the processor starts closing, so a job never keeps a destructor waiting.
// The posted call owns its state, so it is harmless if it runs after that.
bool callOnMessageThreadAndWait (std::function<void()> fn, const std::atomic<bool>& closing)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
    {
        fn();
        return true;
    }
    struct Shared
    {
        juce::WaitableEvent done;
        std::function<void()> fn;
        std::atomic<bool> abandoned { false };
    };
    auto shared = std::make_shared<Shared>();
    shared->fn = std::move (fn);
    if (! juce::MessageManager::callAsync ([shared] {
            if (! shared->abandoned.load())
                shared->fn();
            shared->done.signal();
        }))
        return false;
    while (! shared->done.wait (20))
        if (closing.load (std::memory_order_acquire))
        {
            shared->abandoned.store (true);
            return false;
        }
    return true;
}
} // namespace

void CQTV::loadInstrument (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame)
{
    if (index < 0 || index >= instrumentFiles.size() || path.isNotEmpty())
    {
        for (int i = 0; i < instrumentFiles.size(); ++i)
            if (instrumentFiles.getReference (i).getFullPathName().equalsIgnoreCase (path))
            {
                index = i;
                break;
            }
    }
    else
    {
        path = instrumentFiles.getReference (index).getFullPathName();
    }

    if (path.isNotEmpty() && path != loadingInstrumentPath)
    {
        std::string ignored;
        const uint32_t colour = readInstrumentSummary (path.toStdString(), ignored, true);
        loading = true;
        loadingInstrumentPath = path;
        if (auto* gui = activeGui())
        {
            gui->setLoadingColour (juce::Colour (colour));
            gui->scheduleLoadingOverlay (1000);
        }
        loadPool.removeAllJobs (false, 1000);
        pendingLoadJobs.fetch_add (1);
        loadPool.addJob ([this, path, index, savedState] {
            runLoadJob (path, index, savedState);
            // The flag stays set while a newer load job still waits.
            if (pendingLoadJobs.fetch_sub (1) == 1)
                loading = false;
        });
    }
    else if (applyIfSame && ! savedState.isEmpty())
    {
        loadPool.addJob ([this, savedState] { applyState (savedState); });
    }
}

void CQTV::runLoadJob (const juce::String& path, int index, const juce::MemoryBlock& savedState)
{
    if (closing.load())
        return;
    juce::MouseCursor::showWaitCursor();
    suspendProcessing (true);
    {
        const juce::ScopedLock writes (engineWriteLock);
        lastLoadSucceeded = engine.loadInstrumentFile (path.toStdString());
        const float rate = pendingSampleRate.exchange (0.0f);
        if (rate > 0.0f)
            engine.setSampleRate (rate);
    }
    suspendProcessing (false);
    juce::MouseCursor::hideWaitCursor();

    if (lastLoadSucceeded)
    {
        currentInstrumentPath = path;
        currentInstrumentIndex = index;
        applyState (savedState);
    }
    reapplyDeferredParameters();

    if (! closing.load() && getActiveEditor() != nullptr)
        callOnMessageThreadAndWait ([this] { onLoadFinished(); }, closing);
}

void CQTV::onLoadFinished()
{
    if (auto* gui = activeGui())
    {
        gui->hideLoadingOverlay();
        if (lastLoadSucceeded)
            gui->refreshAfterLoad();
    }
    if (lastLoadSucceeded)
    {
        updateHostDisplay (ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));
    }
    else
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, pluginName,
                                                "Unable to load this instrument: " + loadingInstrumentPath, "OK");
    }
}

void CQTV::reapplyDeferredParameters()
{
    for (auto* p : getParameters())
    {
        if (auto* f = dynamic_cast<CQTVParameter*> (p))
            f->applyDeferred();
        else if (auto* b = dynamic_cast<CQTVBoolParameter*> (p))
            b->applyDeferred();
        else if (auto* g = dynamic_cast<CQTVGroupParameter*> (p))
            g->applyDeferred();
    }
}

void CQTV::createParameters()
{
    addHostParameters (*this);
}

bool CQTV::reportProgress (float fraction, const std::string&, const std::string&)
{
    if (auto* gui = activeGui())
        gui->postProgress (fraction);
    return true;
}

void CQTV::activeGroupsChanged()
{
    if (auto* gui = activeGui())
        gui->triggerAsyncUpdate();
}

void CQTV::parametersChanged()
{
    if (auto* gui = activeGui())
        gui->triggerAsyncUpdate();
}

void CQTV::locateMissingSample (const std::string&, char*)
{
    // Stand-in until the missing-sample search is built: the answer stays
    // empty, so the engine drops the sample as after a cancelled search.
}
