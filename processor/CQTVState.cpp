#include "processor/CQTV.h"
#include "processor/CQTVParameters.h"
#include "processor/StateChunk.h"

#include <cstring>

void CQTV::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    {
        // Until the latest restore is in the engine, the host gets back
        // exactly what it restored: saving now must not pair the previous
        // instrument's path with the engine's settings.
        const juce::ScopedLock lock (pathLock);
        if (! restoredChunk.isEmpty())
        {
            destData = restoredChunk;
            addWritesSinceRestore (destData);
            return;
        }
    }
    // While a load replaces the groups, the host gets the state taken as that
    // load began rather than a wait on the loader (which may itself wait for
    // this thread).
    {
        const ScopedEngineWrite writes (*this, EngineWait::unlessLoadRuns);
        if (writes)
        {
            writeStateChunk (destData);
            return;
        }
    }
    const juce::ScopedLock lock (pathLock);
    destData = lastSavedState;
}

void CQTV::writeStateChunk (juce::MemoryBlock& destData)
{
    juce::String currentPath;
    {
        const juce::ScopedLock lock (pathLock);
        currentPath = currentInstrumentPath;
    }
    const auto path = currentPath.isEmpty() ? juce::String() : juce::File (currentPath).getFullPathName();
    std::vector<uint8_t> chunk;
    StateChunk::write (path.toStdString(), engine, chunk);
    destData.append (chunk.data(), chunk.size());
}

void CQTV::setStateInformation (const void* data, int sizeInBytes)
{
    std::string utf8Path;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    const bool split = sizeInBytes > 0
                       && StateChunk::split (static_cast<const uint8_t*> (data), (size_t) sizeInBytes, utf8Path, block, blockSize);
    const auto path = juce::String::fromUTF8 (utf8Path.data(), (int) utf8Path.size());

    // Only the latest restore counts: whatever an earlier one left
    // remembered goes now.
    juce::String latest;
    juce::uint64 writes = 0;
    {
        const juce::ScopedLock lock (pathLock);
        latest = loadingInstrumentPath;
        // One reading serves the restore's saves and its load's request, so
        // a write made between the two goes into both.
        writes = parameterWrites.load (std::memory_order_seq_cst);
        restoredChunk.reset();
        restoredPath.clear();
        // Remembered until its instrument loads or its state is applied.
        if (split && path.isNotEmpty() && (path != latest || blockSize > 0))
        {
            restoredChunk = juce::MemoryBlock (data, (size_t) sizeInBytes);
            restoredPath = path;
            writesAtRestore = writes;
        }
    }
    if (betweenRestoreAndLoadRequest)
        betweenRestoreAndLoadRequest();
    if (! split || path.isEmpty())
        return;
    // The path comes from outside: only an existing file is ever opened.
    if (path != latest && ! (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile()))
        return;
    requestLoad (-1, path, juce::MemoryBlock (block, blockSize), true, writes);
}

void CQTV::addWritesSinceRestore (juce::MemoryBlock& chunk) const noexcept
{
    if (! parametersReady.load (std::memory_order_acquire))
        return;
    auto* bytes = static_cast<uint8_t*> (chunk.getData());
    const size_t size = chunk.getSize();
    size_t blockStart = 0;
    if (! StateChunk::findBlock (bytes, size, blockStart) || size - blockStart < StateChunk::kBlockHeader)
        return; // no settings block to write into
    auto* settings = bytes + blockStart;
    int32_t groupCount = 0;
    std::memcpy (&groupCount, settings + StateChunk::kSettingsSize, sizeof (groupCount));
    if (groupCount < 0 || (size - blockStart - StateChunk::kBlockHeader) / StateChunk::kGroupSize < (size_t) groupCount)
        groupCount = 0; // records cut short: only the settings take writes
    for (auto* parameter : engineParameters)
        if (parameter->writeNumber.load (std::memory_order_seq_cst) > writesAtRestore)
            parameter->writeToChunk (settings, settings + StateChunk::kBlockHeader, groupCount);
}

void CQTV::forgetRestoredChunk (const juce::String& loadedPath)
{
    const juce::ScopedLock lock (pathLock);
    if (restoredPath == loadedPath)
    {
        restoredChunk.reset();
        restoredPath.clear();
    }
}

void CQTV::applyState (juce::MemoryBlock state)
{
    if (state.isEmpty())
        return;
    const ScopedEngineWrite writes (*this);
    StateChunk::apply (engine, static_cast<const uint8_t*> (state.getData()), state.getSize());
    // The host's writes made since the restore was asked for win over it.
    reapplyWritesSinceRequest();
    requestEditorRefresh();

    // The remembered restore is in the engine now, unless a later restore
    // replaced it meanwhile; a save waits for the lock, so it never sees the
    // engine before this.
    const juce::ScopedLock lock (pathLock);
    if (restoredChunk.getSize() >= state.getSize()
        && restoredPath == currentInstrumentPath
        && std::memcmp (static_cast<const char*> (restoredChunk.getData()) + restoredChunk.getSize() - state.getSize(),
                        state.getData(), state.getSize()) == 0)
    {
        restoredChunk.reset();
        restoredPath.clear();
    }
}

void CQTV::applyLoadedValues (const juce::String& path, int index, const juce::MemoryBlock& savedState)
{
    {
        const juce::ScopedLock lock (pathLock);
        currentInstrumentPath = path;
        currentInstrumentIndex = index;
        forgetRestoredChunk (path);
    }
    if (! savedState.isEmpty())
    {
        StateChunk::apply (engine, static_cast<const uint8_t*> (savedState.getData()), savedState.getSize());
        requestEditorRefresh();
    }
    reapplyWritesSinceRequest();
}
