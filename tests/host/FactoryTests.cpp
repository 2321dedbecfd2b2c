/*
 * Checks what the plug-in's class factory tells a host, using the built module and comparing with
 * PluginFacts and literal values. The factory tests take a factory from the shared module, read a
 * record by class index and compare it with the row of expectedClasses at that index. Character
 * arrays are turned into strings first, while class IDs are compared as bytes or words.
 * HostFactoryClass repeats its checks for each class, and the last test creates an object and
 * reads what it writes to a stream.
 */
#include "HostSession.h"
#include "PluginFacts.h"
#include "VstStrings.h"

#include "pluginterfaces/base/iplugincompatibility.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
struct ExpectedClass
{
    const char* category;
    PluginFacts::ClassIdWords id;
    const char* subCategories;
};

// Row order is the factory's class order: tests use the class index as the row index, so a class
// moved in the plug-in must move here too.
const ExpectedClass expectedClasses[]
{
    { "Audio Module Class",         PluginFacts::componentClassId,     "Fx" },
    { "Component Controller Class", PluginFacts::controllerClassId,    "Fx" },
    { "Plugin Compatibility Class", PluginFacts::compatibilityClassId, ""   },
};

// A TUID parameter decays to a pointer, so the length comes from the array and not from id. The
// result can be compared by value, which a raw TUID cannot.
std::array<std::uint8_t, 16> toArray (const TUID id)
{
    std::array<std::uint8_t, 16> bytes {};
    std::memcpy (bytes.data(), id, bytes.size());
    return bytes;
}

// The length test comes first because the subtraction would wrap for an ending longer than the
// text.
bool endsWith (const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare (text.size() - ending.size(), ending.size(), ending) == 0;
}

// Cuts at either kind of slash, so "a/b\c" gives "a", "b" and "c". There is always at least one
// part, and a leading slash gives an empty first one.
std::vector<std::string> splitPath (const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;

    for (auto slash = path.find_first_of ("/\\"); slash != std::string::npos; slash = path.find_first_of ("/\\", start))
    {
        parts.push_back (path.substr (start, slash - start));
        start = slash + 1;
    }

    parts.push_back (path.substr (start));
    return parts;
}
} // namespace

// The first character sits in the top byte, so writing the word big-endian puts the letters in
// reading order, as the literal bytes in the class ID test expect.
static_assert (PluginFacts::manufacturerCode == 0x4D616E75, "four-character codes are read big-endian");

//==============================================================================
TEST (HostModule, OpensFromTheBundleAndExportsThePlatformsEntryPoints)
{
    auto& module = PluginModule::getShared();
    ASSERT_TRUE (module.isLoaded()) << module.getLoadError();

    const auto folders = splitPath (module.getPath());
    // The lookups below count back from the end, whatever folder holds the bundle; with fewer than
    // four parts the unsigned subtraction would wrap.
    ASSERT_GE (folders.size(), 4u);
    EXPECT_EQ (folders[folders.size() - 4], "Mistwright.vst3");
    EXPECT_EQ (folders[folders.size() - 3], "Contents");

#if defined(_WIN32)
    // <name>.vst3/Contents/x86_64-win/<name>.vst3 is where 64-bit Windows hosts look.
    EXPECT_EQ (folders[folders.size() - 2], "x86_64-win");
    EXPECT_EQ (folders[folders.size() - 1], "Mistwright.vst3");
#else
    // <name>.vst3/Contents/<architecture>-linux/<name>.so is where Linux hosts look.
    EXPECT_TRUE (endsWith (folders[folders.size() - 2], "-linux")) << folders[folders.size() - 2];
    EXPECT_EQ (folders[folders.size() - 1], "Mistwright.so");
#endif

    EXPECT_TRUE (module.exportsSymbol ("GetPluginFactory"));
    EXPECT_TRUE (module.exportsSymbol (PluginModule::entryFunctionName));
    EXPECT_TRUE (module.exportsSymbol (PluginModule::exitFunctionName));
    EXPECT_TRUE (module.didModuleEntrySucceed());
}

TEST (HostFactory, EveryCallGivesANewFactoryThatTheHostOwns)
{
    auto first = PluginModule::getShared().createFactory();
    auto second = PluginModule::getShared().createFactory();
    ASSERT_TRUE (first && second);

    EXPECT_NE (first.get(), second.get());

    // Handed out with one reference, which the holder gives back.
    EXPECT_EQ (first->addRef(), 2u);
    EXPECT_EQ (first->release(), 1u);
}

TEST (HostFactory, FactoryInformationNamesTheVendorAndAsksForUnicode)
{
    auto factory = PluginModule::getShared().createFactory();
    ASSERT_TRUE (factory);

    PFactoryInfo info;
    // Junk in every byte exposes a field the factory leaves unwritten, which a zeroed record would
    // hide. The cast to void* keeps compilers from warning about raw writes to a class type.
    std::memset (static_cast<void*> (&info), 0xff, sizeof (info));
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_EQ (fromFixedField (info.vendor), PluginFacts::vendor);
    EXPECT_EQ (fromFixedField (info.url), "");
    EXPECT_EQ (fromFixedField (info.email), "");
    EXPECT_EQ (info.flags, PluginFacts::unicodeFactoryFlag);

    // The fixed-size fields are padded with zeros, not left with junk.
    const auto vendorLength = std::strlen (PluginFacts::vendor);
    EXPECT_TRUE (std::all_of (info.vendor + vendorLength, info.vendor + sizeof (info.vendor), [] (char c) { return c == 0; }));
}

TEST (HostFactory, TwoFactoriesGiveIdenticalInformation)
{
    auto first = PluginModule::getShared().createFactory();
    auto second = PluginModule::getShared().createFactory();
    ASSERT_TRUE (first && second);

    // Both records start zeroed, so bytes that neither factory writes compare equal and a
    // difference can come only from what was written.
    PFactoryInfo firstInfo {}, secondInfo {};
    ASSERT_EQ (first->getFactoryInfo (&firstInfo), kResultOk);
    ASSERT_EQ (second->getFactoryInfo (&secondInfo), kResultOk);
    EXPECT_EQ (std::memcmp (&firstInfo, &secondInfo, sizeof (PFactoryInfo)), 0);

    ASSERT_EQ (first->countClasses(), second->countClasses());

    auto first3 = first.query<IPluginFactory3>();
    auto second3 = second.query<IPluginFactory3>();
    ASSERT_TRUE (first3 && second3);

    for (int32 index = 0; index < first->countClasses(); ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));

        PClassInfo2 firstAscii {}, secondAscii {};
        PClassInfoW firstWide {}, secondWide {};
        ASSERT_EQ (first3->getClassInfo2 (index, &firstAscii), kResultOk);
        ASSERT_EQ (second3->getClassInfo2 (index, &secondAscii), kResultOk);
        ASSERT_EQ (first3->getClassInfoUnicode (index, &firstWide), kResultOk);
        ASSERT_EQ (second3->getClassInfoUnicode (index, &secondWide), kResultOk);

        EXPECT_EQ (std::memcmp (&firstAscii, &secondAscii, sizeof (PClassInfo2)), 0);
        EXPECT_EQ (std::memcmp (&firstWide, &secondWide, sizeof (PClassInfoW)), 0);
    }
}

// The loop over class IDs and the parameters 0, 1 and 2 of HostFactoryClass cover the whole list
// only while it is three long.
TEST (HostFactory, ListsExactlyThreeClasses)
{
    auto factory = PluginModule::getShared().createFactory();
    ASSERT_TRUE (factory);
    EXPECT_EQ (factory->countClasses(), 3);
}

TEST (HostFactory, ClassIdsAreTheFourWordsInThePlatformByteOrder)
{
    // Spelled out once, so that a mistake in the byte-order helper cannot hide one
    // in the plug-in: the SDK is COM-compatible (Windows order) only on Windows.
   #if COM_COMPATIBLE
    const std::array<std::uint8_t, 16> componentBytes { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                                                        'M', 'a', 'n', 'u', 'M', 'w', 'r', 't' };
   #else
    const std::array<std::uint8_t, 16> componentBytes { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                                        'M', 'a', 'n', 'u', 'M', 'w', 'r', 't' };
   #endif
    // Checks the helper against literal bytes before the loop uses it to judge the factory. The
    // two spellings differ in the first eight bytes only: the word 0xABCDEF01 is AB CD EF 01, or
    // 01 EF CD AB in COM order.
    EXPECT_EQ (PluginFacts::classIdBytes (PluginFacts::componentClassId), componentBytes);

    auto factory = PluginModule::getShared().createFactory();
    ASSERT_TRUE (factory);

    for (int32 index = 0; index < 3; ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& expected = expectedClasses[index];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);

        EXPECT_EQ (PluginFacts::classIdWords (info.cid), expected.id);
        EXPECT_EQ (toArray (info.cid), PluginFacts::classIdBytes (expected.id));
    }
}

//==============================================================================
class HostFactoryClass : public ::testing::TestWithParam<int32>
{
protected:
    // Runs before each test body. GoogleTest skips the body after a fatal failure here, so the
    // tests may use factory and the class index without checking them again.
    void SetUp() override
    {
        factory = PluginModule::getShared().createFactory();
        ASSERT_TRUE (factory);
        ASSERT_LT (GetParam(), factory->countClasses());
    }

    const ExpectedClass& expected() const  { return expectedClasses[GetParam()]; }

    ComPtr<IPluginFactory> factory;
};

TEST_P (HostFactoryClass, BasicInformation)
{
    PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (GetParam(), &info), kResultOk);

    EXPECT_EQ (toArray (info.cid), PluginFacts::classIdBytes (expected().id));
    EXPECT_EQ (info.cardinality, PluginFacts::manyInstances);
    EXPECT_EQ (fromFixedField (info.category), expected().category);
    EXPECT_EQ (fromFixedField (info.name), PluginFacts::pluginName);
}

TEST_P (HostFactoryClass, AsciiInformationOfFactory2)
{
    auto factory2 = factory.query<IPluginFactory2>();
    ASSERT_TRUE (factory2);

    PClassInfo2 info {};
    ASSERT_EQ (factory2->getClassInfo2 (GetParam(), &info), kResultOk);

    EXPECT_EQ (toArray (info.cid), PluginFacts::classIdBytes (expected().id));
    EXPECT_EQ (info.cardinality, PluginFacts::manyInstances);
    EXPECT_EQ (fromFixedField (info.category), expected().category);
    EXPECT_EQ (fromFixedField (info.name), PluginFacts::pluginName);
    EXPECT_EQ (info.classFlags, 0u);
    EXPECT_EQ (fromFixedField (info.subCategories), expected().subCategories);
    EXPECT_EQ (fromFixedField (info.vendor), PluginFacts::vendor);
    EXPECT_EQ (fromFixedField (info.version), PluginFacts::version);
    EXPECT_EQ (fromFixedField (info.sdkVersion), PluginFacts::sdkVersion);
}

// Only name, vendor, version and SDK version are UTF-16 in this record and go through toUtf8;
// category and subcategories stay 8-bit fields.
TEST_P (HostFactoryClass, UnicodeInformationOfFactory3)
{
    auto factory3 = factory.query<IPluginFactory3>();
    ASSERT_TRUE (factory3);

    PClassInfoW info {};
    ASSERT_EQ (factory3->getClassInfoUnicode (GetParam(), &info), kResultOk);

    EXPECT_EQ (toArray (info.cid), PluginFacts::classIdBytes (expected().id));
    EXPECT_EQ (info.cardinality, PluginFacts::manyInstances);
    EXPECT_EQ (fromFixedField (info.category), expected().category);
    EXPECT_EQ (toUtf8 (info.name), PluginFacts::pluginName);
    EXPECT_EQ (info.classFlags, 0u);
    EXPECT_EQ (fromFixedField (info.subCategories), expected().subCategories);
    EXPECT_EQ (toUtf8 (info.vendor), PluginFacts::vendor);
    EXPECT_EQ (toUtf8 (info.version), PluginFacts::version);
    EXPECT_EQ (toUtf8 (info.sdkVersion), PluginFacts::sdkVersion);
}

// Gives the readable end of a test's name, as in
// ThreeClasses/HostFactoryClass.BasicInformation/AudioModule for parameter 0. The order must match
// expectedClasses, and GoogleTest accepts only letters, digits and underscores here, without
// duplicates.
std::string nameOfClass (const ::testing::TestParamInfo<int32>& info)
{
    const char* const names[] { "AudioModule", "ComponentController", "PluginCompatibility" };
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P (ThreeClasses, HostFactoryClass, ::testing::Values (0, 1, 2), nameOfClass);

//==============================================================================
TEST (HostFactory, RefusesAClassItDoesNotHave)
{
    auto factory = PluginModule::getShared().createFactory();
    ASSERT_TRUE (factory);

    // Shares its first and third words with the component's ID but has a zero second word, so a
    // lookup that compared only the first word would be caught.
    const auto unknownId = PluginFacts::classIdBytes ({ 0xABCDEF01, 0x00000000, PluginFacts::manufacturerCode, PluginFacts::pluginCode });
    // A non-null start value, so the null check below proves that the factory cleared the result
    // and did not just leave it alone.
    void* object = reinterpret_cast<void*> (1);

    EXPECT_NE (factory->createInstance (reinterpret_cast<const char*> (unknownId.data()), FUnknown::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}

TEST (HostCompatibility, NamesNoOlderPlugin)
{
    HostSession session;
    ASSERT_TRUE (session.factory);

    const auto classId = PluginFacts::classIdBytes (PluginFacts::compatibilityClassId);
    void* object = nullptr;
    ASSERT_EQ (session.factory->createInstance (reinterpret_cast<const char*> (classId.data()), IPluginCompatibility::iid, &object), kResultOk);
    // The cast is valid because the object was requested by this interface's ID, so the void
    // pointer holds exactly this interface.
    ComPtr<IPluginCompatibility> compatibility (static_cast<IPluginCompatibility*> (object));
    ASSERT_TRUE (compatibility);

    // getData returns the whole buffer whatever the position, so the stream needs no rewind after
    // the plug-in has written.
    auto stream = makeHostObject<MemoryStream>();
    ASSERT_EQ (compatibility->getCompatibilityJSON (stream.get()), kResultOk);

    // UTF-8 JSON; an empty array, whatever white space the writer puts in.
    std::string json (stream->getData().begin(), stream->getData().end());
    // isspace is undefined for most negative values, which a plain char may hold, hence the
    // unsigned char. remove_if moves the kept characters forward and erase cuts the rest, so "[ ]"
    // becomes "[]".
    json.erase (std::remove_if (json.begin(), json.end(), [] (unsigned char c) { return std::isspace (c) != 0; }), json.end());
    EXPECT_EQ (json, "[]");
}
