// Opens the module's factory directly, as a host's scanner does, and checks every class entry.
#include "LoadedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

namespace
{
using namespace Steinberg;

/** The bundle's binary, opened and entered the way VST 3 hosts do on each platform. */
class OpenModule
{
public:
    // A failed open leaves entered false and factory null, so the destructor then has nothing to
    // undo. Callers must check factory before using it.
    OpenModule()
    {
        if (! library.open (LoadedPlugin::moduleBinary().getFullPathName()))
            return;

        // The module's entry function runs before the factory is requested. Its result is only
        // recorded, so the factory is still fetched after a failed entry and a test can report the
        // two separately.
        entered = enter();

        using GetFactoryFunction = IPluginFactory* (*) ();
        if (auto* getFactory = reinterpret_cast<GetFactoryFunction> (library.getFunction ("GetPluginFactory")))
            factory = getFactory();
    }

    ~OpenModule()
    {
        // The release must come first, since it calls code inside the module. The library member
        // is destroyed after this body, so that code is still loaded for both the release and the
        // exit call.
        if (factory != nullptr)
            factory->release();

        // Exit pairs with a successful entry only.
        if (entered)
            leave();
    }

    bool entered = false;
    IPluginFactory* factory = nullptr;

private:
#if JUCE_WINDOWS
    bool enter()
    {
        using InitFunction = bool (*)();
        auto* init = reinterpret_cast<InitFunction> (library.getFunction ("InitDll"));
        // A missing export counts as a failed entry.
        return init != nullptr && init();
    }

    void leave()
    {
        using ExitFunction = bool (*)();
        if (auto* exit = reinterpret_cast<ExitFunction> (library.getFunction ("ExitDll")))
            exit();
    }
#else
    bool enter()
    {
        using EntryFunction = bool (*) (void*);
        // Unlike the Windows entry point, this one takes the library's native handle.
        auto* entry = reinterpret_cast<EntryFunction> (library.getFunction ("ModuleEntry"));
        return entry != nullptr && entry (library.getNativeHandle());
    }

    void leave()
    {
        using ExitFunction = bool (*)();
        if (auto* exit = reinterpret_cast<ExitFunction> (library.getFunction ("ModuleExit")))
            exit();
    }
#endif

    juce::DynamicLibrary library;
};

/** The class id's four words as the SDK reads them: its bytes are laid out as a COM GUID on Windows. */
std::array<uint32, 4> idWords (const TUID cid)
{
    const auto id = FUID::fromTUID (cid);
    return { id.getLong1(), id.getLong2(), id.getLong3(), id.getLong4() };
}

uint32 fourCharacterCode (const char* code)
{
    // The first character lands in the highest byte: "Brnd" gives 0x42726E64. Going through uint8
    // first keeps a negative char from sign-extending over the other bytes.
    return ((uint32) (uint8) code[0] << 24) | ((uint32) (uint8) code[1] << 16) | ((uint32) (uint8) code[2] << 8) | (uint32) (uint8) code[3];
}

juce::String fromUtf16 (const char16* text)
{
    // The cast bridges two distinct 16-bit character types. The text must be null-terminated, as
    // no length is passed.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// One row for each class, in the factory's index order.
struct ExpectedClass
{
    const char* category;
    // The only one of the four id words that differs between the classes.
    uint32 secondWord;
    const char* subCategories;
};
} // namespace

TEST (Factory, ReportsTheVendorAndUnicodeFlag)
{
    OpenModule module;
    ASSERT_NE (module.factory, nullptr) << "no factory in " << LoadedPlugin::moduleBinary().getFullPathName();
    EXPECT_TRUE (module.entered);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Brindlecroft");
    EXPECT_GT (std::strlen (info.url), 0u);
    EXPECT_LE (std::strlen (info.url), 255u);
    // Built with an explicit length, so bytes after the first terminator are compared too.
    EXPECT_EQ (std::string (info.email, sizeof (info.email)), std::string (sizeof (info.email), '\0'));
    // Equality rather than a bit test, so an additional flag fails as well.
    EXPECT_EQ (info.flags, 16);
}

TEST (Factory, EveryClassEntryCarriesTheIdentityAndItsClassId)
{
    // JUCE 7.0.5's client lists the audio module and the controller; later versions add a compatibility class.
    const ExpectedClass expected[] = {
        { "Audio Module Class", 0x9182FAEB, "Fx" },
        { "Component Controller Class", 0x1234ABCD, "Fx" },
    };

    OpenModule module;
    ASSERT_NE (module.factory, nullptr);
    // Stops the test on a mismatch, because the loop below uses the factory's index to read the
    // expected rows.
    ASSERT_EQ (module.factory->countClasses(), (int32) std::size (expected));

    // Declared after module, so this reference is dropped before the factory is released and the
    // module exits.
    FUnknownPtr<IPluginFactory2> factory2 (module.factory);
    ASSERT_TRUE (factory2);

    for (int32 index = 0; index < module.factory->countClasses(); ++index)
    {
        SCOPED_TRACE (expected[index].category);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);

        EXPECT_STREQ (info.category, expected[index].category);
        EXPECT_STREQ (info.name, "Quillmote");
        EXPECT_STREQ (info.vendor, "Brindlecroft");
        EXPECT_STREQ (info.version, "1.1.0");
        EXPECT_STREQ (info.subCategories, expected[index].subCategories);
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);

        FUnknownPtr<IPluginFactory3> factory3 (module.factory);
        ASSERT_TRUE (factory3);
        PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &wide), kResultOk);
        EXPECT_EQ (fromUtf16 (wide.name), "Quillmote");
        EXPECT_EQ (fromUtf16 (wide.vendor), "Brindlecroft");
        EXPECT_EQ (fromUtf16 (wide.version), "1.1.0");
        EXPECT_STREQ (wide.subCategories, expected[index].subCategories);
        // Both descriptions must carry the same id, so the word checks below hold for the wide
        // entry too.
        EXPECT_EQ (std::memcmp (wide.cid, info.cid, sizeof (TUID)), 0);

        const auto words = idWords (info.cid);
        EXPECT_EQ (words[0], 0xABCDEF01u);
        EXPECT_EQ (words[1], expected[index].secondWord);
        EXPECT_EQ (words[2], fourCharacterCode ("Brnd"));
        EXPECT_EQ (words[3], fourCharacterCode ("Qlmt"));
    }
}
