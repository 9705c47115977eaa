// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lv2host
{
namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* lv2Parameter = LV2_CORE_PREFIX "Parameter";

// The atom ports' buffers: the plug-in asks for at least 12 * 72 + 8192 bytes.
constexpr size_t atomBufferBytes = 65536;

// Copies the text, which belongs to the node, so the result stays valid after the node is freed. A
// null node, which is how lilv reports a missing value, becomes an empty string.
std::string stringOf(const LilvNode* node)
{
    return node != nullptr ? std::string(lilv_node_as_string(node)) : std::string();
}

// Accepts integer nodes as well as floats, because Turtle data may write a value as 20 rather than
// 20.0. The whole && condition guards the conversion, so a null node or one of another type, such
// as a string, gives the fallback.
float floatOf(const LilvNode* node, float fallback = 0.0f)
{
    return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node)
                                                                                   : fallback;
}

// Frees a lilv node when it goes out of scope.
struct NodeHolder
{
    explicit NodeHolder(LilvNode* n)
        : node(n)
    {
    }
    ~NodeHolder() { lilv_node_free(node); }
    // Two holders of one node would free it twice, so copying is ruled out.
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;
    LilvNode* node;
};

// lilv expects a bundle URI to end in a slash, and World's constructor compares this URI with the
// one lilv reports for a plug-in. "/a/b" becomes "/a/b/"; a path that already ends in a slash is
// left as it is.
std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Strips repeated slashes too: "/a/b//" becomes "/a/b". The size check keeps the root path "/"
// from shrinking to nothing and ends the loop on an empty string.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file, so a caller that must tell them apart has to check the path
// itself.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ------------------------------------------------------------------------------------------------
UridMap::UridMap()
{
    // The C callbacks carry no object, so the handle brings them back to this one. The stored
    // address is why the class cannot be copied: a copy's feature data would still point at the
    // original.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap
        = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<const UridMap*>(handle)->unmap(urid); };
}

// Hands out numbers in order of first use: the first URI gets 1, the second 2, and a repeated URI
// gets its earlier number back. Entries are not removed, so a number keeps its meaning for the
// map's whole life, as LV2 requires.
LV2_URID UridMap::map(const char* uri)
{
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size()); // 0 is reserved for "no URID"
    ids.emplace(uri, id);
    return id;
}

// Number n sits at index n - 1, the reverse of how map() assigns it. Zero and numbers not yet
// handed out give null, which callers have to check.
const char* UridMap::unmap(LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// ------------------------------------------------------------------------------------------------
World::World(const std::string& bundleDirectory)
{
    // Held here until the world is complete, so that a throw frees it after the nodes made from it.
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> newWorld { lilv_world_new(), &lilv_world_free };
    {
        // The bundle first: lilv keeps the first copy of a plug-in it meets and ignores the rest, and
        // the system's folders may hold an installed copy of this one (the .deb puts it there).
        NodeHolder bundle { lilv_new_file_uri(newWorld.get(), nullptr, withTrailingSlash(bundleDirectory).c_str()) };
        if (bundle.node == nullptr)
            throw HostError("not a usable bundle path: " + bundleDirectory);
        lilv_world_load_bundle(newWorld.get(), bundle.node);

        // Then the system's folders, which hold the specifications; never the user's ~/.lv2.
        NodeHolder path { lilv_new_string(newWorld.get(),
                                          "/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/local/lib/lv2") };
        // Must come before lilv_world_load_all, which reads this path; otherwise lilv would search
        // LV2_PATH or its built-in default folders.
        lilv_world_set_option(newWorld.get(), LILV_OPTION_LV2_PATH, path.node);
        lilv_world_load_all(newWorld.get());

        const auto* plugins = lilv_world_get_all_plugins(newWorld.get());
        LILV_FOREACH(plugins, i, plugins)
        {
            const auto* candidate = lilv_plugins_get(plugins, i);
            // The world now also lists plug-ins from the system's folders, so the bundle URI picks
            // out the wanted one. If the bundle declares several plug-ins, the last one met is
            // kept.
            if (lilv_node_equals(lilv_plugin_get_bundle_uri(candidate), bundle.node))
                lilvPlugin = candidate;
        }
    }
    if (lilvPlugin == nullptr)
        throw HostError("no LV2 plug-in in " + bundleDirectory);
    if (!lilv_plugin_verify(lilvPlugin))
        throw HostError("the plug-in data in " + bundleDirectory + " does not verify");
    // From here the destructor owns the world. Releasing it before the checks above would leak it
    // on a throw, since the destructor does not run for an object whose constructor failed.
    lilvWorld = newWorld.release();
}

// The cached nodes were made from the world, so they go first. An Instance refers to this object
// and must be destroyed before it.
World::~World()
{
    for (auto& entry : nodes)
        lilv_node_free(entry.second);
    lilv_world_free(lilvWorld);
}

// The reference into the map lets a first request fill the entry it has just created. The cache
// keeps ownership: callers must not free the node or use it after the World is gone. The cache is
// mutable so that the const queries can share it, which also means that they write to it and need
// outside locking if used from several threads.
const LilvNode* World::node(const char* uri) const
{
    auto& cached = nodes[uri];
    if (cached == nullptr)
        cached = lilv_new_uri(lilvWorld, uri);
    return cached;
}

std::string World::uri() const
{
    return stringOf(lilv_plugin_get_uri(lilvPlugin));
}

std::string World::name() const
{
    // lilv gives the caller a new node for the name, hence the holder; the URI returned by
    // lilv_plugin_get_uri stays lilv's own.
    NodeHolder n { lilv_plugin_get_name(lilvPlugin) };
    return stringOf(n.node);
}

std::string World::classUri() const
{
    return stringOf(lilv_plugin_class_get_uri(lilv_plugin_get_class(lilvPlugin)));
}

// Sorted so that the result does not depend on the order in which lilv stores the features, and
// can be compared directly with an expected list.
std::vector<std::string> World::requiredFeatures() const
{
    std::vector<std::string> result;
    auto* features = lilv_plugin_get_required_features(lilvPlugin);
    LILV_FOREACH(nodes, i, features)
    result.push_back(stringOf(lilv_nodes_get(features, i)));
    lilv_nodes_free(features);
    std::sort(result.begin(), result.end());
    return result;
}

// Lists the ports by ascending index, so an entry's position in the result equals its LV2 port
// index. Instance::connectPorts passes that index on to the plug-in.
std::vector<PortInfo> World::ports() const
{
    const auto* inputClass = node(LV2_CORE__InputPort);
    const auto* audioClass = node(LV2_CORE__AudioPort);
    const auto* controlClass = node(LV2_CORE__ControlPort);
    const auto* atomClass = node(LV2_ATOM__AtomPort);
    const auto* designation = node(LV2_CORE__designation);
    const auto* optional = node(LV2_CORE__connectionOptional);

    std::vector<PortInfo> result;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(lilvPlugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(lilvPlugin, i);
        PortInfo info;
        info.index = i;
        info.symbol = stringOf(lilv_port_get_symbol(lilvPlugin, port));
        NodeHolder portName { lilv_port_get_name(lilvPlugin, port) };
        info.name = stringOf(portName.node);
        info.isInput = lilv_port_is_a(lilvPlugin, port, inputClass);
        info.isAudio = lilv_port_is_a(lilvPlugin, port, audioClass);
        info.isControl = lilv_port_is_a(lilvPlugin, port, controlClass);
        info.isAtom = lilv_port_is_a(lilvPlugin, port, atomClass);
        info.connectionOptional = lilv_port_has_property(lilvPlugin, port, optional);
        // Not every port has a designation; a missing one comes back as null and ends up as an
        // empty string.
        NodeHolder designated { lilv_port_get(lilvPlugin, port, designation) };
        info.designation = stringOf(designated.node);
        result.push_back(info);
    }
    return result;
}

// Starts from the URIs the plug-in lists under patch:writable, then looks up the label, range and
// scale points of each one in the whole world, since those statements have the parameter as their
// subject, not the plug-in.
std::vector<ParameterInfo> World::parameters() const
{
    const auto* writable = node(LV2_PATCH__writable);
    const auto* typeOf = node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    const auto* parameterClass = node(lv2Parameter);
    const auto* label = node(rdfsLabel);
    const auto* defaultValue = node(LV2_CORE__default);
    const auto* minimum = node(LV2_CORE__minimum);
    const auto* maximum = node(LV2_CORE__maximum);
    const auto* scalePoint = node(LV2_CORE__scalePoint);
    const auto* value = node(rdfValue);

    std::vector<ParameterInfo> result;
    auto* declared = lilv_world_find_nodes(lilvWorld, lilv_plugin_get_uri(lilvPlugin), writable, nullptr);
    LILV_FOREACH(nodes, i, declared)
    {
        const auto* parameter = lilv_nodes_get(declared, i);
        // patch:writable may also name properties that are not lv2:Parameter; those are left out.
        if (!lilv_world_ask(lilvWorld, parameter, typeOf, parameterClass))
            continue;
        ParameterInfo info;
        info.uri = stringOf(parameter);
        NodeHolder name { lilv_world_get(lilvWorld, parameter, label, nullptr) };
        info.label = stringOf(name.node);
        NodeHolder def { lilv_world_get(lilvWorld, parameter, defaultValue, nullptr) };
        NodeHolder low { lilv_world_get(lilvWorld, parameter, minimum, nullptr) };
        NodeHolder high { lilv_world_get(lilvWorld, parameter, maximum, nullptr) };
        // A bound or default that is missing or not numeric reads as 0, so it cannot be told apart
        // here from a declared 0.
        info.defaultValue = floatOf(def.node);
        info.minimum = floatOf(low.node);
        info.maximum = floatOf(high.node);

        auto* points = lilv_world_find_nodes(lilvWorld, parameter, scalePoint, nullptr);
        LILV_FOREACH(nodes, j, points)
        {
            const auto* point = lilv_nodes_get(points, j);
            NodeHolder pointLabel { lilv_world_get(lilvWorld, point, label, nullptr) };
            NodeHolder pointValue { lilv_world_get(lilvWorld, point, value, nullptr) };
            info.scalePoints.push_back({ stringOf(pointLabel.node), floatOf(pointValue.node) });
        }
        lilv_nodes_free(points);
        std::sort(info.scalePoints.begin(), info.scalePoints.end(),
                  [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        result.push_back(info);
    }
    lilv_nodes_free(declared);
    return result;
}

// Reports the UIs with local file paths in place of URIs, so that a caller can open the binary
// directly.
std::vector<UiInfo> World::uis() const
{
    std::vector<UiInfo> result;
    auto* all = lilv_plugin_get_uis(lilvPlugin);
    LILV_FOREACH(uis, i, all)
    {
        const auto* ui = lilv_uis_get(all, i);
        UiInfo info;
        info.uri = stringOf(lilv_ui_get_uri(ui));
        const auto* classes = lilv_ui_get_classes(ui);
        // Takes the first class alone; a UI that declares several types is listed under whichever
        // one lilv returns first.
        LILV_FOREACH(nodes, j, classes)
        {
            info.typeUri = stringOf(lilv_nodes_get(classes, j));
            break;
        }
        // The parsed paths are allocated by lilv and must go back through lilv_free. A URI that is
        // not a local file gives null, which becomes an empty path below.
        char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        info.bundlePath = withoutTrailingSlash(bundle != nullptr ? bundle : "");
        info.binaryPath = binary != nullptr ? binary : "";
        lilv_free(bundle);
        lilv_free(binary);
        result.push_back(info);
    }
    lilv_uis_free(all);
    return result;
}

// Finds the resources of type pset:Preset that apply to this plug-in. Loading their data adds
// statements to the shared world, so this const query still changes what later lookups in it can
// find.
std::vector<PresetInfo> World::presets() const
{
    const auto* label = node(rdfsLabel);
    std::vector<PresetInfo> result;
    auto* related = lilv_plugin_get_related(lilvPlugin, node(LV2_PRESETS__Preset));
    LILV_FOREACH(nodes, i, related)
    {
        const auto* preset = lilv_nodes_get(related, i);
        // A preset's label may live in the file its manifest entry points to.
        lilv_world_load_resource(lilvWorld, preset);
        NodeHolder name { lilv_world_get(lilvWorld, preset, label, nullptr) };
        result.push_back({ stringOf(preset), stringOf(name.node) });
    }
    lilv_nodes_free(related);
    std::sort(result.begin(), result.end(), [](const PresetInfo& a, const PresetInfo& b) { return a.label < b.label; });
    return result;
}

// ------------------------------------------------------------------------------------------------
Instance::Instance(World& world, double sampleRate, int maxBlockSize, HostTerms terms)
    : owner(world)
    , rate(sampleRate)
    , maxBlock(maxBlockSize)
    , hostTerms(terms)
{
    auto& urids = owner.urids();
    // For example, with maxBlockSize 512 and terms.maxBlockLength 0 the plug-in is told 512; with
    // 4096 it is told 4096, while run() still refuses blocks above 512.
    const auto announced = terms.maxBlockLength > 0 ? terms.maxBlockLength : maxBlockSize;
    maxBlockOption = static_cast<int32_t>(announced);
    maxBlockOption64 = announced;
    sampleRateOption = static_cast<float>(sampleRate);
    // Size and type are chosen separately: int32 gives 4 bytes typed atom:Int, int64 gives 8 bytes
    // still typed atom:Int, and long64 gives 8 bytes typed atom:Long. The value pointer has to
    // match the size, or the plug-in would read past a 4-byte member.
    const bool wide = terms.blockLengthAs != HostTerms::BlockLength::int32;
    // The entries hold pointers to members of this object, not values, so those members must be
    // set first and stay in place for the instance's life. The zeroed entry marks the end of the
    // array, which carries no length.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength),
          wide ? static_cast<uint32_t>(sizeof(int64_t)) : static_cast<uint32_t>(sizeof(int32_t)),
          urids.map(terms.blockLengthAs == HostTerms::BlockLength::long64 ? LV2_ATOM__Long : LV2_ATOM__Int),
          wide ? static_cast<const void*>(&maxBlockOption64) : static_cast<const void*>(&maxBlockOption) },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), urids.map(LV2_ATOM__Float),
          &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    mapFeature = { LV2_URID__map, urids.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // Null-terminated, as LV2 expects. The list is a member because saving and restoring state
    // pass the same features again after construction.
    featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    instance = lilv_plugin_instantiate(owner.plugin(), sampleRate, featureList.data());
    if (instance == nullptr)
        throw HostError("the plug-in refused to instantiate");

    // Counted in 8-byte words so that the storage has the alignment atoms need: 65536 / 8 = 8192
    // elements.
    inputAtoms.assign(atomBufferBytes / sizeof(uint64_t), 0);
    outputAtoms.assign(atomBufferBytes / sizeof(uint64_t), 0);
    // Four buffers of the largest block: 0 and 1 feed the two inputs, 2 and 3 receive the two
    // outputs.
    scratchAudio.assign(4, std::vector<float>(static_cast<size_t>(maxBlock), 0.0f));
    try
    {
        connectPorts();
    }
    catch (...)
    {
        // The destructor does not run when the constructor throws, so the plug-in has to be freed
        // here. It has not been activated yet, so no deactivate call is due.
        lilv_instance_free(instance);
        throw;
    }
    // Comes after the ports are connected and before the first run, as the LV2 life cycle asks;
    // the destructor undoes it in reverse order.
    lilv_instance_activate(instance);
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

// Sorts the ports by kind, gives the control ports host-side storage, and checks that the layout
// is the one run() relies on. The audio ports are only recorded here; run() connects them to the
// scratch buffers.
void Instance::connectPorts()
{
    for (const auto& port : owner.ports())
    {
        if (port.isAudio)
            (port.isInput ? audioInputs : audioOutputs).push_back(port.index);
        else if (port.isAtom)
        {
            if (port.isInput)
                controlInput = static_cast<int>(port.index);
            else
                controlOutput = static_cast<int>(port.index);
        }
        else if (port.isControl)
        {
            // Host-side values of the plug-in's own control ports: enabled, not free-wheeling.
            const auto* lilvPort = lilv_plugin_get_port_by_index(owner.plugin(), port.index);
            // Stays null when the port declares no default, and floatOf then starts the port at 0.
            LilvNode* def = nullptr;
            lilv_port_get_range(owner.plugin(), lilvPort, &def, nullptr, nullptr);
            // The plug-in keeps the address it is given, so each value has its own heap
            // allocation. Floats stored directly in the vector would move when it grows and leave
            // the plug-in with a dangling pointer.
            auto value = std::make_unique<float>(floatOf(def));
            lilv_node_free(def);
            lilv_instance_connect_port(instance, port.index, value.get());
            controlPorts.emplace_back(port.index, std::move(value));
        }
    }
    // run() indexes two channels each way without further checks, so any other count is refused
    // here. The atom ports start at -1, which means not found; both must exist even when the host
    // terms leave them unconnected.
    if (audioInputs.size() != numAudioChannels || audioOutputs.size() != numAudioChannels || controlInput < 0
        || controlOutput < 0)
        throw HostError("the plug-in does not have stereo audio and atom control ports");
    if (hostTerms.connectAtomPorts)
    {
        lilv_instance_connect_port(instance, static_cast<uint32_t>(controlInput), inputAtoms.data());
        lilv_instance_connect_port(instance, static_cast<uint32_t>(controlOutput), outputAtoms.data());
    }
}

// The message waits in the queue until the next run writes it out. Without a connected input port
// it could not be delivered, so the call throws. Several changes to one parameter are all sent, in
// the order of the calls. The value is not checked against the declared range.
void Instance::setParameter(const std::string& parameterUri, float value)
{
    if (!hostTerms.connectAtomPorts)
        throw HostError("no parameter can be set with the atom ports unconnected");
    pending.push_back({ owner.urids().map(parameterUri.c_str()), value });
}

// Writes straight into the float the port is connected to, with no message involved, so it also
// works with the atom ports unconnected. An unknown symbol throws.
void Instance::setControl(const std::string& symbol, float value)
{
    for (auto& [index, port] : controlPorts)
    {
        const auto* lilvPort = lilv_plugin_get_port_by_index(owner.plugin(), index);
        if (symbol == lilv_node_as_string(lilv_port_get_symbol(owner.plugin(), lilvPort)))
        {
            *port = value;
            return;
        }
    }
    throw HostError("the plug-in has no control port \"" + symbol + "\"");
}

// Stored for writeInputSequence to compare at the next run. Zero or a negative tempo means that no
// position is sent.
void Instance::setTempo(double beatsPerMinute)
{
    tempo = beatsPerMinute;
}

// Decides both the speed sent to the plug-in, 1 or 0, and whether run() moves the transport on
// afterwards.
void Instance::setPlaying(bool rolling)
{
    playing = rolling;
}

// Builds the sequence the plug-in reads in this run: a time:Position if one is due, then the
// queued parameter changes. The events are stamped with frame 0, which keeps them in the time
// order a sequence needs. It also prepares the output buffer, so it has to come before the
// plug-in's run.
void Instance::writeInputSequence(int numSamples)
{
    auto& urids = owner.urids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.mapFeatureData());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(inputAtoms.data()), atomBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, urids.map(LV2_ATOM__frameTime));

    // Any change of tempo counts, however small: hosts compare exactly too.
    const bool changed = std::memcmp(&tempo, &sentTempo, sizeof(double)) != 0 || playing != sentPlaying
        || transportFrame != expectedFrame;
    // On the first run expectedFrame is -1 and transportFrame is 0, so the position counts as
    // changed even if nothing was set but a tempo.
    if (tempo > 0.0 && (changed || positionUpdates == PositionUpdates::everyRun))
    {
        ++positionCount;
        // Recorded only when a position really goes out: a start or stop made while there is no
        // tempo still counts as a change once one is set.
        sentTempo = tempo;
        sentPlaying = playing;
        // Counted in beats from frame 0. At 48000 Hz and 120 bpm, frame 132000 is 2.75 s, or 5.5
        // beats; with four beats to the bar that is bar 1, counted from 0, while the beat sent is
        // the running 5.5 and not the beat within the bar.
        const auto beats = static_cast<double>(transportFrame) / rate * tempo / 60.0;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, transportFrame);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, playing ? 1.0f : 0.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(tempo));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, 4.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, static_cast<int64_t>(beats / 4.0));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, beats);
        lv2_atom_forge_pop(&forge, &object);
    }

    for (const auto& change : pending)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, change.property);
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, change.value);
        lv2_atom_forge_pop(&forge, &object);
    }
    // Each change is delivered once; leaving the queue filled would send it again on every later
    // run and override newer values.
    pending.clear();
    lv2_atom_forge_pop(&forge, &sequence);
    (void)numSamples;

    // The output port's buffer offers its whole capacity to the plug-in.
    auto* out = reinterpret_cast<LV2_Atom*>(outputAtoms.data());
    // An atom's size leaves out its own 8-byte header, so 65536 - 8 = 65528 is offered. This is
    // reset before each run because the plug-in overwrites the header with that of its own
    // sequence.
    out->size = static_cast<uint32_t>(atomBufferBytes - sizeof(LV2_Atom));
    out->type = urids.map(LV2_ATOM__Chunk);
}

// Replaces the reported values with those of the last run alone. Only patch:Set objects with a
// URID property and a float value count; other events are skipped. If one parameter is set twice
// in a run, the later value stays.
void Instance::readOutputSequence()
{
    auto& urids = owner.urids();
    reported.clear();
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(outputAtoms.data());
    // writeInputSequence left the type as atom:Chunk, so a plug-in that wrote no sequence is
    // recognised here, and the buffer's contents are not read as events.
    if (sequence->atom.type != urids.map(LV2_ATOM__Sequence))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        if (event->body.type != urids.map(LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != urids.map(LV2_PATCH__Set))
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property, urids.map(LV2_PATCH__value), &value, 0);
        if (property != nullptr && value != nullptr && property->type == urids.map(LV2_ATOM__URID)
            && value->type == urids.map(LV2_ATOM__Float))
        {
            // Null for a number this host's map did not hand out; such a property has no name to
            // be reported under.
            const auto* uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            if (uri != nullptr)
                reported[uri] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
    }
}

// The order matters: inputs and messages are written before the plug-in runs, the transport moves
// on after it, and outputs are copied last. The caller's output is untouched until the input has
// been consumed, which is what makes in-place use work.
void Instance::run(const float* const* input, float* const* output, int numSamples)
{
    // The scratch buffers hold maxBlock samples, so a larger block would overrun them. This limit
    // is the instance's own, not the length announced in the options.
    if (numSamples < 1 || numSamples > maxBlock)
        throw HostError("block of " + std::to_string(numSamples) + " samples is outside 1 to "
                        + std::to_string(maxBlock));
    // Separate buffers for each port, as most hosts give; the caller's may alias.
    for (size_t c = 0; c < numAudioChannels; ++c)
    {
        std::copy(input[c], input[c] + numSamples, scratchAudio[c].begin());
        lilv_instance_connect_port(instance, audioInputs[c], scratchAudio[c].data());
        lilv_instance_connect_port(instance, audioOutputs[c], scratchAudio[c + 2].data());
    }
    if (hostTerms.connectAtomPorts)
        writeInputSequence(numSamples);
    if (aroundPluginRun != nullptr)
        aroundPluginRun(true);
    lilv_instance_run(instance, static_cast<uint32_t>(numSamples));
    if (aroundPluginRun != nullptr)
        aroundPluginRun(false);
    // Moves on after the run, so transportFrame is the block's first frame while the plug-in
    // works. A stopped transport keeps its frame.
    if (playing)
        transportFrame += numSamples;
    // Records where an undisturbed transport will be. After a first block of 512 rolling frames
    // both are 512, so ordinary playback does not count as a jump in the next run.
    expectedFrame = transportFrame;
    if (hostTerms.connectAtomPorts)
        readOutputSequence();
    for (size_t c = 0; c < numAudioChannels; ++c)
        std::copy(scratchAudio[c + 2].begin(), scratchAudio[c + 2].begin() + numSamples, output[c]);
}

namespace
{
// Handed to lilv as the user data of the two callbacks below. The floats belong to the instance's
// controlPorts; the map merely points at them and lives for one save or restore.
struct PortValues
{
    std::map<std::string, float*> bySymbol;
    uint32_t floatType = 0;
};

// Called by lilv during a save to fetch a control port's current value. An unknown symbol is
// answered with null and zero size and type, meaning no value.
const void* getPortValue(const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    auto* values = static_cast<PortValues*>(userData);
    const auto found = values->bySymbol.find(symbol);
    if (found == values->bySymbol.end())
    {
        *size = 0;
        *type = 0;
        return nullptr;
    }
    *size = sizeof(float);
    *type = values->floatType;
    return found->second;
}

// Called by lilv during a restore. Unknown symbols and values that are not a 4-byte atom:Float are
// ignored, so state text from a different port layout leaves the other ports as they were. The
// copy writes into the connected float, which the plug-in reads at its next run.
void setPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    auto* values = static_cast<PortValues*>(userData);
    const auto found = values->bySymbol.find(symbol);
    if (found != values->bySymbol.end() && size == sizeof(float) && type == values->floatType)
        std::memcpy(found->second, value, sizeof(float));
}
} // namespace

// Collects the control port values through getPortValue and the plug-in's own data through its
// state interface, then turns both into Turtle text that restoreState can read back. Failure of
// either step throws.
std::string Instance::saveState()
{
    auto& urids = owner.urids();
    PortValues values;
    values.floatType = urids.map(LV2_ATOM__Float);
    for (auto& [index, value] : controlPorts)
    {
        const auto* port = lilv_plugin_get_port_by_index(owner.plugin(), index);
        values.bySymbol[lilv_node_as_string(lilv_port_get_symbol(owner.plugin(), port))] = value.get();
    }
    auto* state = lilv_state_new_from_instance(
        owner.plugin(), instance, urids.mapFeatureData(), nullptr, nullptr, nullptr, nullptr, getPortValue, &values,
        static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE), featureList.data());
    if (state == nullptr)
        throw HostError("the plug-in's state could not be saved");
    char* text = lilv_state_to_string(owner.world(), urids.mapFeatureData(), urids.unmapFeatureData(), state,
                                      "urn:oveska:session-state", nullptr);
    // The text is a separate allocation, so the state can go before the check below, and a throw
    // there leaks nothing.
    lilv_state_free(state);
    if (text == nullptr)
        throw HostError("the plug-in's state could not be written as text");
    std::string result { text };
    lilv_free(text);
    return result;
}

void Instance::restoreState(const std::string& text)
{
    auto* state = lilv_state_new_from_string(owner.world(), owner.urids().mapFeatureData(), text.c_str());
    if (state == nullptr)
        throw HostError("the saved state text could not be read");
    restore(state);
}

// Differs from restoreState in its source alone; both hand the parsed state to restore(), which
// frees it.
void Instance::restoreStateFile(const std::string& path)
{
    auto* state = lilv_state_new_from_file(owner.world(), owner.urids().mapFeatureData(), nullptr, path.c_str());
    if (state == nullptr)
        throw HostError("the saved state in " + path + " could not be read");
    restore(state);
}

void Instance::restorePreset(const std::string& presetUri)
{
    NodeHolder preset { lilv_new_uri(owner.world(), presetUri.c_str()) };
    // The preset's data may sit in a file that is not loaded yet, so it has to be read into the
    // world before the state is built from it. This makes the call work without a previous call to
    // World::presets().
    lilv_world_load_resource(owner.world(), preset.node);
    auto* state = lilv_state_new_from_world(owner.world(), owner.urids().mapFeatureData(), preset.node);
    if (state == nullptr)
        throw HostError("no preset " + presetUri);
    restore(state);
}

// The shared last step of the three restore functions. It takes ownership of the state, so callers
// must not use or free it afterwards. LV2 does not allow a plug-in's restore to overlap with its
// run, so this must not be called while run() is active on another thread.
void Instance::restore(LilvState* state)
{
    PortValues values;
    values.floatType = owner.urids().map(LV2_ATOM__Float);
    for (auto& [index, value] : controlPorts)
    {
        const auto* port = lilv_plugin_get_port_by_index(owner.plugin(), index);
        values.bySymbol[lilv_node_as_string(lilv_port_get_symbol(owner.plugin(), port))] = value.get();
    }
    // Restores both halves: port values go through setPortValue into the host's floats, and the
    // rest goes to the plug-in's state interface. Parameter changes still queued in pending are
    // kept and reach the plug-in at the next run, on top of the restored state.
    lilv_state_restore(state, instance, setPortValue, &values, 0, featureList.data());
    lilv_state_free(state);
}
} // namespace lv2host
