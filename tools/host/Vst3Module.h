#pragma once
// The plug-in as a host sees it through the VST3 interfaces themselves,
// without the framework's hosting: the bundle's module and its factory, and
// instances made of a component and its controller, connected to each other.
// For the checks that need to be the host's own (its frame, its run loop,
// its way of sizing windows).

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <vector>

namespace qtx::host
{

/** The host as the plug-in's classes see it when they are initialised. The
    host owns it; the plug-in's references do not count. */
struct Vst3HostApplication : public Steinberg::Vst::IHostApplication
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    // The controller and the component reach each other directly, without
    // messages.
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override;
};

/** A bundle's module, entered, with its factory and the classes of its
    component and controller; left again when destroyed. */
class Vst3Module
{
public:
    // Threads: message
    explicit Vst3Module (const juce::File& bundle);
    // Threads: message
    ~Vst3Module();

    /** Empty when the module is open and offers both classes. */
    // Threads: message
    const juce::String& getError() const noexcept { return error; }

    // Threads: message
    Steinberg::IPluginFactory* getFactory() const noexcept { return factory; }
    Steinberg::TUID componentClass {}, controllerClass {};

private:
    juce::DynamicLibrary library;
    Steinberg::IPluginFactory* factory = nullptr;
    bool entered = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};

/** One instance of the plug-in: its component and controller, created,
    initialised and connected; disconnected, terminated and released when
    destroyed (which deletes the instance, as a host removing it does). */
class Vst3Instance
{
public:
    // Threads: message
    Vst3Instance (const Vst3Module& module, Vst3HostApplication& host);
    // Threads: message
    ~Vst3Instance();

    /** Empty when both parts were created and initialised. */
    // Threads: message
    const juce::String& getError() const noexcept { return error; }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (Vst3Instance)
};

/** Events for one block, as a host hands them to the processor. The host
    owns it; the plug-in's references do not count. */
struct Vst3EventList : public Steinberg::Vst::IEventList
{
    // Threads: the one that processes with the list, which fills it before each block
    std::vector<Steinberg::Vst::Event> events;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return (Steinberg::int32) events.size(); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override;
};

/** Buffers for every output bus of a component (two channels a bus at
    most), and a block processed into them. */
struct Vst3Outputs
{
    // Threads: the one that processes
    Vst3Outputs (Steinberg::Vst::IComponent& component, int blockSize);

    /** One block of the given process mode, with these events. */
    // Threads: the one that processes
    Steinberg::tresult process (Steinberg::Vst::IAudioProcessor& processor, Steinberg::int32 mode,
                                Steinberg::Vst::IEventList& events);

    // Threads: the one that processes
    int blockSize;
    std::vector<Steinberg::Vst::AudioBusBuffers> buses;
    std::vector<float> samples;
    std::vector<float*> channels;
};

/** Renders blocks offline on the calling thread with a note held from the
    first sample, from activating the component to deactivating it; the peak
    of the first output pair, or a negative value when the component would
    not process. */
// Threads: message
float vst3RenderNotePeak (Steinberg::Vst::IComponent& component, double sampleRate, int blockSize, int blocks,
                          int note);

/** The component's state as it saves it into a host's project. */
// Threads: message
juce::MemoryBlock vst3ComponentState (Steinberg::Vst::IComponent& component);

/** The instrument path at the start of the component's state: empty until
    an instrument has loaded. */
// Threads: message
juce::String vst3InstrumentPath (Steinberg::Vst::IComponent& component);

/** Asks for an instrument as a host restoring a project does: the plug-in's
    own state with another path in front. */
// Threads: message
bool vst3RequestInstrument (Steinberg::Vst::IComponent& component, const juce::String& path);

/** A view's size as a rectangle at the origin. */
juce::Rectangle<int> toRectangle (const Steinberg::ViewRect& r);

} // namespace qtx::host
