// SPDX-License-Identifier: AGPL-3.0-or-later
// The module as the VST3 SDK's own interfaces see it: no framework between the test and the .so.
#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <string>

namespace
{
using namespace Steinberg;

const std::string bundle = OVESKA_VST3_BUNDLE;
// The VST3 bundle's folder for the machine the module is built for.
#if defined(__aarch64__)
const std::string library = bundle + "/Contents/aarch64-linux/QuentaLabs Oveska.so";
#else
const std::string library = bundle + "/Contents/x86_64-linux/QuentaLabs Oveska.so";
#endif

// The module is loaded once for the whole suite, and the tests share its handle and factory. A
// test therefore gives back the references it takes and leaves the factory's own reference to
// TearDownTestSuite.
class RawFactory : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves the module's functions at load, so an undefined one fails here with
        // dlerror's text and not at some later call. RTLD_LOCAL keeps its symbols from serving
        // libraries loaded afterwards.
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // On Linux a host passes the dlopen handle to ModuleEntry before it asks for the factory,
        // so the order here matters.
        auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        ASSERT_NE(moduleEntry, nullptr);
        ASSERT_TRUE(moduleEntry(handle));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
    }

    // Undoes the setup backwards. The null checks are needed because a failed ASSERT leaves
    // SetUpTestSuite early, with the later members still null.
    static void TearDownTestSuite()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            // ModuleExit is code inside the module, so it runs while the library is still mapped,
            // and after the factory has been released.
            if (auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
                moduleExit();
            dlclose(handle);
        }
    }

    static inline void* handle = nullptr;
    static inline IPluginFactory* factory = nullptr;
};

// A four-character code as one 32-bit word, first character in the top byte.
constexpr uint32 code(const char (&text)[5])
{
    // The array of five is four characters and the terminator, so a code of another length does
    // not compile. "Qntl" gives 0x516E746C. The uint8 step keeps a negative char from spreading
    // its sign into the higher bytes.
    return (uint32(uint8(text[0])) << 24) | (uint32(uint8(text[1])) << 16) | (uint32(uint8(text[2])) << 8)
        | uint32(uint8(text[3]));
}
// These two words, 0x516E746C and 0x4F766B31, end each class ID in these tests; the first two
// words tell the classes apart.
const uint32 manufacturer = code("Qntl");
const uint32 plugin = code("Ovk1");

// Reads up to the terminating zero, so the text must have one. Each 16-bit unit is cut to one
// byte, which is right for ASCII only.
std::string toUtf8(const Vst::TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += static_cast<char>(*text); // the names checked here are ASCII
    return result;
}

bool sameId(const TUID actual, const TUID expected)
{
    // The size is taken from the type: as parameters the arrays have become pointers, whose own
    // size would compare too few bytes. memcmp is used because an ID may hold zero bytes, where a
    // string comparison would stop.
    return std::memcmp(actual, expected, sizeof(TUID)) == 0;
}
} // namespace

TEST_F(RawFactory, ExportsTheLinuxEntryPoints)
{
    for (const char* symbol : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
    // Checks only that the file is there and opens; its content is not read.
    EXPECT_TRUE(std::ifstream(bundle + "/Contents/Resources/moduleinfo.json").good());
}

TEST_F(RawFactory, FactoryInformation)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "QuentaLabs");
    EXPECT_STREQ(info.url, OVESKA_WEBSITE);
    EXPECT_STREQ(info.email, "");
    // The whole word is compared, so a flag added later fails here as much as one lost.
    EXPECT_EQ(info.flags, 16);
}

TEST_F(RawFactory, ThreeClassesWithTheirIdentity)
{
    // queryInterface hands out a reference of its own, which the release at the end of the test
    // returns; the shared factory keeps the suite's.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    ASSERT_NE(factory2, nullptr);
    ASSERT_EQ(factory2->countClasses(), 3);

    struct Case
    {
        const char* category;
        const char* subCategories;
        TUID cid;
    };
    // A host finds the plug-in of a saved project by its class ID, so these values have to stay
    // the same from release to release.
    const Case cases[] = {
        { "Audio Module Class", "Fx", INLINE_UID(0xABCDEF01, 0x9182FAEB, manufacturer, plugin) },
        { "Component Controller Class", "Fx", INLINE_UID(0xABCDEF01, 0x1234ABCD, manufacturer, plugin) },
        { "Plugin Compatibility Class", "", INLINE_UID(0xABCDEF01, 0xC0DEF00D, manufacturer, plugin) },
    };

    // The bound rests on the count asserted above.
    for (int32 index = 0; index < 3; ++index)
    {
        PClassInfo2 info;
        ASSERT_EQ(factory2->getClassInfo2(index, &info), kResultOk);
        SCOPED_TRACE(info.category);
        const Case* match = nullptr;
        // Matched by category and not by index, so the module may list its classes in any order. A
        // category missing from the table leaves match null and ends the test before it is used.
        for (const auto& c : cases)
            if (std::strcmp(c.category, info.category) == 0)
                match = &c;
        ASSERT_NE(match, nullptr);
        EXPECT_TRUE(sameId(info.cid, match->cid));
        EXPECT_STREQ(info.subCategories, match->subCategories);
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(info.classFlags, 0u);
        EXPECT_STREQ(info.name, "QuentaLabs Oveska");
        EXPECT_STREQ(info.vendor, "QuentaLabs");
        EXPECT_STREQ(info.version, "0.1.0");
        EXPECT_STREQ(info.sdkVersion, "VST 3.7.12");
    }
    factory2->release();
}

TEST_F(RawFactory, ComponentCanBeCreatedAndReportsTwoStereoBuses)
{
    const TUID componentId = INLINE_UID(0xABCDEF01, 0x9182FAEB, manufacturer, plugin);
    Vst::IComponent* component = nullptr;
    ASSERT_EQ(factory->createInstance(componentId, Vst::IComponent_iid, reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_NE(component, nullptr);
    // Nothing is asked of the component before initialize. It gets no host context here, so it
    // must come up without one.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->getBusCount(Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ(component->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ(component->getBusCount(Vst::kEvent, Vst::kInput), 0);

    // A second interface of the component, with its own reference, released before the component
    // is terminated.
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor)), kResultOk);
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // Any answer but kResultTrue counts as a refusal, so the test does not depend on which error
    // code comes back.
    EXPECT_NE(processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    processor->release();

    // terminate is the counterpart of initialize and needs a live object, so it comes before the
    // last release.
    component->terminate();
    component->release();
}

TEST_F(RawFactory, ControllerOffersOneNamedFactoryProgram)
{
    // As a host does: component and controller, each initialised, connected to each other.
    const TUID componentId = INLINE_UID(0xABCDEF01, 0x9182FAEB, manufacturer, plugin);
    // The controller is a class of its own with its own ID, created apart from the component; they
    // learn of each other only through the connection made below.
    const TUID controllerId = INLINE_UID(0xABCDEF01, 0x1234ABCD, manufacturer, plugin);
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ(factory->createInstance(componentId, Vst::IComponent_iid, reinterpret_cast<void**>(&component)),
              kResultOk);
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController_iid, reinterpret_cast<void**>(&controller)),
              kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint)),
              kResultOk);
    ASSERT_EQ(controller->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint)),
              kResultOk);
    // A connection goes one way, so each side is told of the other. This is done before the
    // controller is questioned, so it answers as it would in a host.
    componentPoint->connect(controllerPoint);
    controllerPoint->connect(componentPoint);

    EXPECT_EQ(controller->getParameterCount(), 13);

    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ(controller->queryInterface(Vst::IUnitInfo_iid, reinterpret_cast<void**>(&units)), kResultOk);
    ASSERT_EQ(units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultTrue);
    EXPECT_EQ(list.programCount, 1);
    EXPECT_EQ(toUtf8(list.name), "Factory Presets");
    Vst::String128 name {};
    // The list is named by the ID that getProgramListInfo filled in, not by its index; the 0 is
    // the program's place within the list, valid because the count is 1.
    ASSERT_EQ(units->getProgramName(list.id, 0, name), kResultTrue);
    EXPECT_EQ(toUtf8(name), "Default");
    units->release();

    // Taken down in reverse: both directions are disconnected while both objects still live, the
    // connection points are released, and only then are the two terminated and released.
    componentPoint->disconnect(controllerPoint);
    controllerPoint->disconnect(componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}
