#include "processor/CQTV.h"

#include "editor/CQTVGUI.h"
#include "editor/player/CPlayerLayout.h"
#include "engine/io/InstrumentFile.h"
#include "engine/io/InstrumentFileReader.h"
#include "engine/io/MSoundFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Runs a function on the message thread and waits for it to call its
// completion, but gives up when the processor starts closing, so a job never
// keeps a destructor waiting. The posted call owns its state, so it is
// harmless if it runs after the waiter has gone.
struct Hop
{
    juce::WaitableEvent done;
    std::atomic<bool> abandoned { false };
};

bool hopToMessageThread (std::function<void (std::shared_ptr<Hop>)> fn, const std::atomic<bool>& closing)
{
    auto hop = std::make_shared<Hop>();
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
    {
        fn (hop);
        return hop->done.wait (0);
    }
    if (! juce::MessageManager::callAsync ([hop, fn] {
            if (hop->abandoned.load())
                hop->done.signal();
            else
                fn (hop);
        }))
        return false;
    while (! hop->done.wait (20))
        if (closing.load (std::memory_order_acquire))
        {
            hop->abandoned.store (true);
            return false;
        }
    return true;
}

// The player size the file's layout gives, read as a load reads the file up
// to its layout, then from the layout's root element alone: this runs as the
// plug-in is created and on every program change, so it neither parses the
// whole layout nor decodes a picture. Empty when the file or the root cannot
// be read.
juce::Rectangle<int> readLayoutSize (const juce::String& path)
{
    std::FILE* file = openFileUtf8 (path.toStdString());
    if (file == nullptr)
        return {};
    using namespace qtx::instrumentfile;
    InstrumentFileReader in (file);
    char magic[4] = { 0, 0, 0, 0 };
    std::string layoutText;
    bool ok = in.read (magic, sizeof (magic)) == sizeof (magic) && std::memcmp (magic, kMagic, sizeof (magic)) == 0
              && in.readInt32() >= kMinimumVersion;
    if (ok)
    {
        uint8_t embedded = 0;
        in.readByte (embedded);
        in.readString (kNameLimit);   // name
        in.readString (kNameLimit);   // vendor
        ok = in.seek (in.position() + (int64_t) sizeof (MSettings));
        in.readString (kNameLimit);   // a text nothing uses
        const int32_t imageLength = in.readInt32();
        if (ok && imageLength > 0)
            ok = in.seek (in.position() + std::min<int64_t> (imageLength, in.bytesLeft()));
        if (ok)
            layoutText = in.readString (CPlayerLayout::kMaxRootBytes);
    }
    std::fclose (file);
    if (! ok)
        return {};
    return CPlayerLayout::readWindowSize (layoutText.data(), layoutText.size()).value_or (juce::Rectangle<int>());
}

bool hasDisplay()
{
   #if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv ("DISPLAY");
    const char* wayland = std::getenv ("WAYLAND_DISPLAY");
    return (display != nullptr && *display != 0) || (wayland != nullptr && *wayland != 0);
   #else
    return true;
   #endif
}
} // namespace

// Counts a queued or running load job and sets the flag; the last one to go
// clears it, so an older job that ends never clears it while a newer one still
// waits. A job the loader drops without running lets go of its ticket all the
// same. Count and flag change together, so a job ending just as a request
// comes in cannot clear the flag that request set.
struct LoadTicket
{
    explicit LoadTicket (CQTV& p) : processor (p)
    {
        const juce::ScopedLock lock (processor.pathLock);
        processor.pendingLoadJobs.fetch_add (1);
        processor.loading = true;
    }
    ~LoadTicket()
    {
        const juce::ScopedLock lock (processor.pathLock);
        if (processor.pendingLoadJobs.fetch_sub (1) == 1)
            processor.loading = false;
    }
    CQTV& processor;
};

juce::String CQTV::getCurrentInstrumentPath() const
{
    const juce::ScopedLock lock (pathLock);
    return currentInstrumentPath;
}

void CQTV::loadInstrument (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame)
{
    requestLoad (index, std::move (path), std::move (savedState), applyIfSame,
                 parameterWrites.load (std::memory_order_seq_cst));
}

void CQTV::requestLoad (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame,
                        juce::uint64 writesAtRequest)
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

    juce::String latest;
    {
        const juce::ScopedLock lock (pathLock);
        latest = loadingInstrumentPath;
    }

    if (path.isNotEmpty() && path != latest)
    {
        noteLoadRequest (writesAtRequest);
        std::string ignored;
        const uint32_t colour = readInstrumentSummary (path.toStdString(), ignored, true);
        // An editor opened during the load opens at the size it will show.
        requestedLayoutSize.store (packSize (readLayoutSize (path)));
        // The ticket sets the flag. It exists before older jobs are dropped,
        // so dropping them never clears the flag this request set.
        auto ticket = std::make_shared<LoadTicket> (*this);
        {
            const juce::ScopedLock lock (pathLock);
            loadingInstrumentPath = path;
        }
        requestedProgram = exactListPosition (path);
        loadingColour.store (colour, std::memory_order_relaxed);
        // Only the message thread touches the editor. A request from any
        // other thread (or with no editor open) leaves its colour and time
        // for the editor's timer, which still shows the overlay once the
        // delay has passed since the request.
        if (juce::MessageManager::existsAndIsCurrentThread() && openEditor != nullptr)
        {
            loadingSignalPending.store (false, std::memory_order_release);
            openEditor->setLoadingColour (juce::Colour (colour));
            openEditor->scheduleLoadingOverlay (CQTVGUI::kLoadingOverlayDelayMs);
        }
        else
        {
            const auto now = juce::Time::getMillisecondCounter();
            loadingSignal.store (((juce::uint64) colour << 32) | now, std::memory_order_release);
            loadingSignalPending.store (true, std::memory_order_release);
        }
        // Never waits for the running job, whose completion may be waiting
        // for this (the message) thread: it ends on its own and the loader
        // takes this request next. Requests still waiting are dropped, so
        // the newest wins and no load runs twice.
        if (! loaderThread.replaceWaitingJobs ([this, path, index, savedState, ticket = std::move (ticket)]() mutable {
                runLoadJob (path, index, savedState, std::move (ticket));
            }))
            loadDidNotStart (path);
    }
    else if (applyIfSame && ! savedState.isEmpty())
    {
        noteLoadRequest (writesAtRequest);
        if (! loaderThread.addJob ([this, savedState] { applyState (savedState); }))
            loadDidNotStart (path);
    }
}

void CQTV::loadDidNotStart (const juce::String& path)
{
    // The dropped job has let go of its ticket, so the flag is down unless
    // another job still counts.
    if (closing.load (std::memory_order_acquire))
        return;
    lastLoadSucceeded = false;
    {
        const juce::ScopedLock lock (pathLock);
        if (loadingInstrumentPath == path)
            loadingInstrumentPath.clear();   // asking again retries
        failedStartPath = path;
    }
    // The box comes from the message loop, whatever thread asked: a host
    // restoring from another thread must not wait for the message thread.
    failedStartNotice.triggerAsyncUpdate();
}

void CQTV::showFailedStart()
{
    juce::String path;
    {
        const juce::ScopedLock lock (pathLock);
        path = std::exchange (failedStartPath, {});
    }
    if (isEditorOpen())
        onLoadFinished (path, false);
}

void CQTV::runLoadJob (const juce::String& path, int index, const juce::MemoryBlock& savedState,
                       std::shared_ptr<LoadTicket> ticket)
{
    if (closing.load())
        return;
    // The cursor belongs to the windows, which only the message thread may
    // touch: both changes are posted, in order.
    juce::MessageManager::callAsync ([] { juce::MouseCursor::showWaitCursor(); });
    suspendProcessing (true);
    bool ok;
    {
        const ScopedEngineWrite writes (*this);
        // What a host saving during the load gets: the instrument it replaces.
        juce::MemoryBlock before;
        writeStateChunk (before);
        {
            const juce::ScopedLock lock (pathLock);
            lastSavedState = before;
        }
        loadRunning.store (true, std::memory_order_release);
        ok = engine.loadInstrumentFile (path.toStdString());
        loadRunning.store (false, std::memory_order_seq_cst);
        applyPendingSetUp();
        // Before the lock goes: nothing sees the instrument without the
        // request's state, nor without the host's writes made since.
        if (ok)
            applyLoadedValues (path, index, savedState);
        // Still inside: no block comes between the engine being free again
        // and processing resuming, to be cleared with its notes dropped.
        suspendProcessing (false);
    }
    if (afterLoadPublished)
        afterLoadPublished();
    lastLoadSucceeded = ok;
    juce::MessageManager::callAsync ([] { juce::MouseCursor::hideWaitCursor(); });

    if (! ok)
    {
        // Forget the failed path, so asking for it again retries the load.
        const juce::ScopedLock lock (pathLock);
        if (loadingInstrumentPath == path)
            loadingInstrumentPath.clear();
    }
    // The load is over before the completion runs: an editor opened while the
    // completion waits for the message thread must not show an overlay that
    // nothing would hide.
    ticket.reset();

    if (! closing.load() && isEditorOpen())
        hopToMessageThread ([this, path, ok] (std::shared_ptr<Hop> hop) {
            onLoadFinished (path, ok);
            hop->done.signal();
        }, closing);
}

juce::Rectangle<int> CQTV::getEditorSizeDuringLoad (juce::Rectangle<int> fallback) const noexcept
{
    if (const auto requested = getRequestedLayoutSize(); ! requested.isEmpty())
        return requested;
    if (const auto last = getLastLayoutSize(); ! last.isEmpty())
        return last;
    return fallback;
}

void CQTV::onLoadFinished (const juce::String& path, bool succeeded)
{
    if (auto* gui = openEditor)
    {
        gui->hideLoadingOverlay();
        if (succeeded)
            gui->refreshAfterLoad();
    }
    if (succeeded)
    {
        updateHostDisplay (ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true));
    }
    else
    {
        // The job's own path: a failed request no longer counts as the latest.
        const auto text = "Unable to load this instrument: " + path;
        if (messageBox)
            messageBox (pluginName, text);
        else if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)   // a box needs a screen
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, pluginName, text, "OK");
    }
}

void CQTV::createParameters()
{
    addHostParameters (*this);
    parametersReady.store (true, std::memory_order_release);
}

bool CQTV::reportProgress (float fraction, const std::string&, const std::string&)
{
    // The editor's timer takes the latest fraction on the message thread.
    if (isEditorOpen())
        loadProgress.store (fraction >= 0.0f ? juce::jmin (fraction, 1.0f) : 0.0f, std::memory_order_release);
    // Closing abandons the load, so the destructor's wait is short.
    return ! closing.load (std::memory_order_acquire);
}

void CQTV::activeGroupsChanged()
{
    requestEditorRefresh();
}

void CQTV::parametersChanged()
{
    requestEditorRefresh();
}

//==============================================================================
void CQTV::locateMissingSample (const std::string& samplePath, char* answer)
{
    constexpr size_t answerSize = 512;
    auto result = std::make_shared<juce::String>();
    locateRequest = juce::String::fromUTF8 (samplePath.c_str());
    const auto request = locateRequest;
    hopToMessageThread ([this, request, result] (std::shared_ptr<Hop> hop) {
        locateSampleFolder (request, [hop, result] (juce::String found) {
            *result = found;
            hop->done.signal();
        });
    }, closing);
    locateRequest = *result;

    // An answer that does not fit the engine's buffer counts as not found.
    const auto utf8 = locateRequest.toStdString();
    if (answer != nullptr && ! utf8.empty() && utf8.size() < answerSize)
        std::memcpy (answer, utf8.c_str(), utf8.size() + 1);
}

void CQTV::locateSampleFolder (juce::String samplePath, std::function<void (juce::String)> done)
{
    juce::String missing = settingsFile != nullptr ? settingsFile->getValue ("missing folder", {}) : juce::String();

    // Instrument files carry Windows paths; the name is what follows the last
    // separator of either kind.
    const auto nativePath = samplePath.replaceCharacter ('\\', '/');
    const juce::File file = juce::File::isAbsolutePath (nativePath)
                                ? juce::File (nativePath)
                                : juce::File::getCurrentWorkingDirectory().getChildFile (nativePath);
    const auto name = file.getFileName();

    if (auto found = findFileInFolder (file.getParentDirectory().getFullPathName(), name); found.isNotEmpty())
        return done (found);
    // Without a stored folder there is nowhere else to look: no walk of the
    // whole file system.
    if (missing.isNotEmpty())
        if (auto found = findFileInFolder (missing, name); found.isNotEmpty())
            return done (found);

    const bool mayAsk = canAskForFolder ? canAskForFolder() : (! isNonRealtime() && hasDisplay());
    if (! mayAsk)
        return done ({});

    const juce::File start = missing.isNotEmpty() && juce::File::isAbsolutePath (missing)
                                 ? juce::File (missing)
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto chooser = folderChooser ? folderChooser
                                 : [this] (const juce::String& t, const juce::File& s, std::function<void (const juce::File&)> d) {
                                       defaultFolderChooser (t, s, std::move (d));
                                   };
    chooser ("Locate Sample Folder for " + name, start, [this, name, done] (const juce::File& chosen) {
        if (chosen == juce::File())
            return done ({});
        const auto folder = chosen.getFullPathName();
        if (settingsFile != nullptr)
            settingsFile->setValue ("missing folder", folder);
        done (findFileInFolder (folder, name));
    });
}

void CQTV::defaultFolderChooser (const juce::String& title, const juce::File& start,
                                 std::function<void (const juce::File&)> done)
{
    activeChooser = std::make_unique<juce::FileChooser> (title, start, juce::String(), true);
    activeChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
}

juce::String CQTV::findFileInFolder (juce::String searchPath, juce::String fileName)
{
    if (fileName.isEmpty())
        return {};
    // Names compare exactly (by the platform's case rule), never as patterns:
    // sample names may hold ',', ';', '*', '?' or quotes.
    const bool caseSensitive = juce::File::areFileNamesCaseSensitive();
    const juce::FileSearchPath folders (searchPath);
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto dir = folders[i];
        if (! dir.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFiles))
        {
            const auto candidate = entry.getFile().getFileName();
            if (caseSensitive ? candidate == fileName : candidate.equalsIgnoreCase (fileName))
                return entry.getFile().getFullPathName();
        }
    }
    return {};
}
