// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A small LV2 host on lilv: loads one bundle, lists what it declares, runs instances with
// parameter changes and tempo sent as atom messages, and saves and restores their state through
// the LV2 state interface. The LV2 tests and oveska-inspect host the plug-in through it.
#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv2host
{
struct HostError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// URIs to numbers and back, as the host's urid:map and urid:unmap features.
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};

struct PortInfo
{
    unsigned index = 0;
    std::string symbol;
    std::string name;
    bool isInput = false;
    bool isAudio = false;
    bool isControl = false;
    bool isAtom = false;
    bool connectionOptional = false; // lv2:connectionOptional: a host may leave it unconnected
    std::string designation; // full URI, empty when none
};

struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

// A parameter as the bundle declares it: an lv2:Parameter that the plug-in lists as writable.
struct ParameterInfo
{
    std::string uri;
    std::string label;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    std::vector<ScalePoint> scalePoints; // sorted by value; empty for continuous parameters
};

// A preset a host lists for the plug-in: a pset:Preset that applies to it.
struct PresetInfo
{
    std::string uri;
    std::string label;
};

struct UiInfo
{
    std::string uri;
    std::string typeUri;
    std::string bundlePath; // local paths, ending without a slash
    std::string binaryPath;
};

// A lilv world that sees the LV2 specifications installed on the system and, of plug-ins, only
// the bundle it was made for: an installed copy of the same plug-in elsewhere stays out of it.
class World
{
public:
    explicit World(const std::string& bundleDirectory);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    const LilvPlugin* plugin() const { return lilvPlugin; }
    UridMap& urids() { return uridMap; }

    std::string uri() const;
    std::string name() const;
    // The class hosts file it under, e.g. lv2:DelayPlugin, as lilv picks it from the types.
    std::string classUri() const;
    std::vector<std::string> requiredFeatures() const;
    std::vector<PortInfo> ports() const;
    std::vector<ParameterInfo> parameters() const;
    std::vector<UiInfo> uis() const;
    // Sorted by label, as hosts show them.
    std::vector<PresetInfo> presets() const;

    // A blank node or URI from the plug-in's data, e.g. `lv2:default` of a parameter.
    const LilvNode* node(const char* uri) const;

private:
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    UridMap uridMap;
    mutable std::map<std::string, LilvNode*> nodes; // made once per URI, freed with the world
};

// How a host meets the plug-in, where hosts differ.
struct HostTerms
{
    // The type and size of the bufs:maxBlockLength option: an atom:Int of 4 bytes (jalv, Ardour),
    // of 8 bytes (Audacity 3.2 passes a size_t), or an atom:Long.
    enum class BlockLength
    {
        int32,
        int64,
        long64
    };
    BlockLength blockLengthAs = BlockLength::int32;
    // The maximum the option announces; 0 announces the largest block the instance runs.
    int64_t maxBlockLength = 0;
    // PipeWire's filter-chain leaves both atom ports unconnected: no parameter messages, no
    // transport, nothing read back.
    bool connectAtomPorts = true;
};

// One running instance with stereo audio, the atom control port, and the optional control
// ports connected. Parameter changes and tempo reach it at the start of the next run.
class Instance
{
public:
    Instance(World& world, double sampleRate, int maxBlockSize, HostTerms terms = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Queues a patch:Set of `parameterUri` to `value`, in the parameter's own units.
    void setParameter(const std::string& parameterUri, float value);
    // Sets one of the plug-in's own control ports by its symbol, e.g. "enabled" (the host's
    // bypass: 0 bypasses); the plug-in reads it at its next run.
    void setControl(const std::string& symbol, float value);

    // How often the transport's time:Position goes to the plug-in. Real hosts (jalv, and Ardour
    // while the transport rests) send it only when something changes: at the first run, on a
    // tempo change, a start or a stop, or a jump. Some send it on every run.
    enum class PositionUpdates
    {
        whenChanged,
        everyRun
    };
    void setPositionUpdates(PositionUpdates mode) { positionUpdates = mode; }
    // The transport: a tempo (0 for none, when no position is sent at all) and whether it rolls.
    // A stopped transport stays where it stopped.
    void setTempo(double beatsPerMinute);
    void setPlaying(bool rolling);

    // Runs `numSamples` (up to the maximum block size) of stereo audio; in place is allowed.
    void run(const float* const* input, float* const* output, int numSamples);

    // The state as a host saves it with a session (Turtle text), and restoring such text.
    std::string saveState();
    void restoreState(const std::string& text);
    // The same from the state file a host saved beside its session (a state.ttl).
    void restoreStateFile(const std::string& path);
    // Loads a preset the way LV2 hosts do: its data from the bundle, then the state restored.
    void restorePreset(const std::string& presetUri);

    // patch:Set messages the plug-in sent on its last run, by parameter URI.
    const std::map<std::string, float>& reportedParameters() const { return reported; }
    // How many runs began with a time:Position.
    int positionsSent() const { return positionCount; }

    LilvInstance* lilvInstance() const { return instance; }

    // Called with true just before the plug-in's run and with false just after it, on the
    // running thread: what happens in between is the plug-in's alone (for the heap counter).
    void (*aroundPluginRun)(bool running) = nullptr;

    static constexpr int numAudioChannels = 2;

private:
    struct Pending
    {
        LV2_URID property;
        float value;
    };

    void connectPorts();
    void restore(LilvState* state); // and frees it
    void writeInputSequence(int numSamples);
    void readOutputSequence();

    World& owner;
    double rate;
    int maxBlock;
    LilvInstance* instance = nullptr;

    std::vector<const LV2_Feature*> featureList;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<LV2_Options_Option> options;
    HostTerms hostTerms;
    int32_t maxBlockOption = 0;
    int64_t maxBlockOption64 = 0;
    float sampleRateOption = 0.0f;

    std::vector<unsigned> audioInputs, audioOutputs;
    int controlInput = -1, controlOutput = -1;
    std::vector<std::pair<unsigned, std::unique_ptr<float>>> controlPorts; // by port index
    std::vector<std::vector<float>> scratchAudio;
    std::vector<uint64_t> inputAtoms, outputAtoms; // 8-byte aligned atom buffers

    std::vector<Pending> pending;
    PositionUpdates positionUpdates = PositionUpdates::whenChanged;
    double tempo = 0.0;
    bool playing = true;
    int64_t transportFrame = 0; // where the transport is at the start of the next run
    // What the plug-in last heard, for sending only changes; nothing sent yet at first.
    double sentTempo = 0.0;
    bool sentPlaying = false;
    int64_t expectedFrame = -1;
    int positionCount = 0;
    std::map<std::string, float> reported;
};

// Reads a whole file, e.g. a Turtle file of the bundle.
std::string readFile(const std::string& path);
} // namespace lv2host
