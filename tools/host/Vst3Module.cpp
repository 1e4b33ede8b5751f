/*
 * Loads a VST3 bundle's binary by hand, enters it, and picks from its factory the class IDs of the
 * audio component and the edit controller, which Vst3Instance then creates, initialises and
 * connects. The remaining free functions work on a live component: rendering a held note offline
 * to measure a peak, reading its saved state, and swapping the instrument path at the front of
 * that state to request another instrument. Vst3Module must outlive every Vst3Instance made from
 * its factory, because its destructor releases the factory and calls the module's exit function.
 */
#include "tools/host/Vst3Module.h"

#include <cmath>
#include <cstring>

namespace qtx::host
{
using namespace Steinberg;

namespace
{
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    // The caller owns the returned reference and must release it. The pointer is cleared on any
    // result other than kResultOk, so a plug-in that writes into it while failing still yields
    // null.
    Interface* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
        result = nullptr;
    return result;
}

// The plug-in's state starts with the instrument's path and its NUL.
size_t pathLength (const juce::MemoryBlock& state)
{
    // Counts bytes up to the first NUL, bounded by the block's size. For "a.sfz\0rest" it gives 5;
    // with no NUL it gives the whole size.
    const auto* bytes = static_cast<const char*> (state.getData());
    size_t n = 0;
    while (n < state.getSize() && bytes[n] != 0)
        ++n;
    return n;
}

juce::File moduleBinaryOf (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    // Only the x86_64 folders are looked in. On Windows the binary has the bundle's own file name,
    // extension included; on Linux it is the bundle's name without ".vst3" plus ".so".
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #else
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #endif
}
} // namespace

juce::Rectangle<int> toRectangle (const ViewRect& r)
{
    // The view's position is dropped; only its width and height are kept.
    return { 0, 0, r.getWidth(), r.getHeight() };
}

//==============================================================================
tresult PLUGIN_API Vst3HostApplication::queryInterface (const TUID iid, void** obj)
{
    // Only IHostApplication and FUnknown are answered. Any other interface gets a null pointer and
    // kNoInterface.
    if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3HostApplication::getName (Vst::String128 name)
{
    // Each ASCII byte is widened to a TChar. Eight characters plus the terminator fit well inside
    // String128.
    const char* text = "qtx_host";
    int i = 0;
    for (; text[i] != 0; ++i)
        name[i] = (Vst::TChar) text[i];
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API Vst3HostApplication::createInstance (TUID, TUID, void** obj)
{
    *obj = nullptr;
    // Always refuses, so the plug-in cannot obtain host-made messages or attribute lists through
    // this host.
    return kResultFalse;
}

//==============================================================================
Vst3Module::Vst3Module (const juce::File& bundle)
{
    // On failure the error is set and entered stays false, so the destructor will not call an exit
    // function.
    if (! library.open (moduleBinaryOf (bundle).getFullPathName()))
    {
        error = "cannot open " + moduleBinaryOf (bundle).getFullPathName();
        return;
    }
   #if JUCE_WINDOWS
    using EntryFunction = bool (*)();
    auto* entry = (EntryFunction) library.getFunction ("InitDll");
    // A module without an entry function counts as entered. Its exit function is still looked up
    // and called when the module is destroyed.
    entered = entry == nullptr || entry();
   #else
    using EntryFunction = bool (*) (void*);
    auto* entry = (EntryFunction) library.getFunction ("ModuleEntry");
    entered = entry == nullptr || entry (library.getNativeHandle());
   #endif
    using FactoryFunction = IPluginFactory* (PLUGIN_API*) ();
    auto* getFactory = (FactoryFunction) library.getFunction ("GetPluginFactory");
    // The factory is only fetched once the entry call has succeeded.
    if (! entered || getFactory == nullptr || (factory = getFactory()) == nullptr)
    {
        error = "the module has no factory";
        return;
    }

    bool haveComponent = false, haveController = false;
    // When several classes share a category, the last one listed wins.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk)
            continue;
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentClass, info.cid, sizeof (TUID));
            haveComponent = true;
        }
        else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
        {
            std::memcpy (controllerClass, info.cid, sizeof (TUID));
            haveController = true;
        }
    }
    // A module that opened but offers only one of the two classes still keeps its factory.
    // Vst3Instance refuses to use it because the error is not empty.
    if (! haveComponent || ! haveController)
        error = "the factory lacks a component or a controller";
}

Vst3Module::~Vst3Module()
{
    // The factory is released before the exit function runs. The library itself is closed
    // afterwards, when its member is destroyed.
    if (factory != nullptr)
        factory->release();
    if (! entered)
        return;
    using ExitFunction = bool (*)();
   #if JUCE_WINDOWS
    auto* exit = (ExitFunction) library.getFunction ("ExitDll");
   #else
    auto* exit = (ExitFunction) library.getFunction ("ModuleExit");
   #endif
    if (exit != nullptr)
        exit();
}

//==============================================================================
Vst3Instance::Vst3Instance (const Vst3Module& module, Vst3HostApplication& host)
{
    auto* factory = module.getFactory();
    if (factory == nullptr || module.getError().isNotEmpty())
    {
        error = "no module";
        return;
    }
    // Failures are not checked here. They show up as null pointers in the test that follows.
    factory->createInstance (module.componentClass, Vst::IComponent::iid, (void**) &component);
    factory->createInstance (module.controllerClass, Vst::IEditController::iid, (void**) &controller);
    // Initialisation order matters: the component is initialised before the controller, and a
    // failing component keeps the controller from being initialised at all.
    if (component == nullptr || controller == nullptr || component->initialize (&host) != kResultOk
        || controller->initialize (&host) != kResultOk)
    {
        error = "cannot create the plug-in";
        return;
    }
    componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
    // Connection is mutual and only made when both parts offer IConnectionPoint. Otherwise the two
    // run unconnected without an error.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

Vst3Instance::~Vst3Instance()
{
    // Teardown reverses construction. The parts are disconnected before their connection points
    // are released, and the controller is terminated before the component.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        controllerPoint->disconnect (componentPoint);
        componentPoint->disconnect (controllerPoint);
    }
    if (componentPoint != nullptr)
        componentPoint->release();
    if (controllerPoint != nullptr)
        controllerPoint->release();
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

//==============================================================================
tresult PLUGIN_API Vst3EventList::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Vst::IEventList::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<Vst::IEventList*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3EventList::getEvent (int32 index, Vst::Event& e)
{
    // Indices outside the list return kInvalidArgument and leave the event untouched.
    if (index < 0 || index >= (int32) events.size())
        return kInvalidArgument;
    e = events[(size_t) index];
    return kResultOk;
}

tresult PLUGIN_API Vst3EventList::addEvent (Vst::Event& e)
{
    events.push_back (e);
    return kResultOk;
}

Vst3Outputs::Vst3Outputs (Vst::IComponent& component, int frames)
    : blockSize (frames),
      buses ((size_t) component.getBusCount (Vst::kAudio, Vst::kOutput)),
      samples (buses.size() * 2 * (size_t) frames, 0.0f),
      channels (buses.size() * 2)
{
    // Channels are laid out contiguously, frames apart. With 3 buses and 512 frames that is 6
    // channels and 3072 floats, and channel 3 starts at float 1536.
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c] = samples.data() + c * (size_t) frames;
    for (size_t b = 0; b < buses.size(); ++b)
    {
        Vst::BusInfo info {};
        component.getBusInfo (Vst::kAudio, Vst::kOutput, (int32) b, info);
        // A mono bus gets only the first channel of its pair, and any bus wider than stereo is cut
        // to two channels.
        buses[b].numChannels = juce::jmin (info.channelCount, 2);
        buses[b].channelBuffers32 = channels.data() + b * 2;
    }
}

tresult Vst3Outputs::process (Vst::IAudioProcessor& processor, int32 mode, Vst::IEventList& events)
{
    // No input buses are given; only output buffers and the events are filled in.
    Vst::ProcessData data;
    data.processMode = mode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numOutputs = (int32) buses.size();
    data.outputs = buses.data();
    data.inputEvents = &events;
    return processor.process (data);
}

float vst3RenderNotePeak (Vst::IComponent& component, double sampleRate, int blockSize, int blocks, int note)
{
    // The reference taken here is released on every return path below.
    auto* processor = queryFrom<Vst::IAudioProcessor> (&component);
    if (processor == nullptr)
        return -1.0f;
    Vst::ProcessSetup setup { Vst::kOffline, Vst::kSample32, blockSize, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk)
    {
        processor->release();
        return -1.0f;
    }
    // Only the first event input and the first audio output are activated, since those are the
    // only ones fed and measured.
    component.activateBus (Vst::kEvent, Vst::kInput, 0, true);
    component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // Every output bus gets buffers; the first pair is measured.
    Vst3Outputs outputs (component, blockSize);
    // A component with no audio output bus is not activated and reports failure.
    if (outputs.buses.empty() || component.setActive (true) != kResultOk)
    {
        processor->release();
        return -1.0f;
    }
    processor->setProcessing (true);

    Vst3EventList notes;
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        // The note-on goes into the first block only and no note-off follows, so the note stays
        // held for every block rendered.
        notes.events.clear();
        if (block == 0)
        {
            Vst::Event e {};
            e.type = Vst::Event::kNoteOnEvent;
            // The fields are channel 0, the given pitch, no tuning, velocity 0.9, length 0 and
            // note ID -1.
            e.noteOn = { 0, (int16) note, 0.0f, 0.9f, 0, -1 };
            notes.events.push_back (e);
        }
        if (outputs.process (*processor, Vst::kOffline, notes) != kResultOk)
        {
            peak = -1.0f;
            break;
        }
        // Only the first bus's channels count. With 4 blocks of 512 frames, the peak is the
        // largest magnitude across 2048 frames of each of its channels.
        for (int c = 0; c < outputs.buses[0].numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                peak = juce::jmax (peak, std::abs (outputs.channels[(size_t) c][(size_t) i]));
    }

    processor->setProcessing (false);
    component.setActive (false);
    processor->release();
    return peak;
}

//==============================================================================
juce::MemoryBlock vst3ComponentState (Vst::IComponent& component)
{
    // The stream starts owned by this function and is released once its bytes are copied. A
    // failing getState yields an empty block.
    auto* stream = new MemoryStream();
    juce::MemoryBlock state;
    if (component.getState (stream) == kResultOk)
        state.append (stream->getData(), (size_t) stream->getSize());
    stream->release();
    return state;
}

juce::String vst3InstrumentPath (Vst::IComponent& component)
{
    const auto state = vst3ComponentState (component);
    // An empty state yields an empty path.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()), (int) pathLength (state));
}

bool vst3RequestInstrument (Vst::IComponent& component, const juce::String& path)
{
    const auto current = vst3ComponentState (component);
    const auto length = pathLength (current);
    // A state with no NUL, including an empty one, cannot be split, so no request is made.
    if (length >= current.getSize())
        return false;
    juce::MemoryBlock state;
    // The new path is written without its own NUL. The NUL and everything after it come from the
    // current state: "old.sfz\0REST" with path "new.sfz" becomes "new.sfz\0REST".
    state.append (path.toRawUTF8(), path.getNumBytesAsUTF8());
    state.append (static_cast<const char*> (current.getData()) + length, current.getSize() - length);
    auto* stream = new MemoryStream (state.getData(), (TSize) state.getSize());
    // Only setState's result is returned; the load itself may still be running when this returns.
    const bool ok = component.setState (stream) == kResultOk;
    stream->release();
    return ok;
}

} // namespace qtx::host
