/*
 * Works out where a product's plug-in bundles belong and keeps the JSON record of installed
 * versions. One environment variable decides whether the paths come from the caller's folder or
 * the system's, and the record moves along with them. For whether a product is installed, version
 * believes the bundle on disk and uses the record only for the number. set changes one entry by
 * rewriting the file under a lock.
 */
#include "install/Installed.h"

#include "catalog/Json.h"
#include "install/UserPath.h"
#include "platform/AtomicFile.h"
#include "platform/Locations.h"

#include <mutex>

namespace
{
    constexpr const char* redirectVariable = "ZAV_VST3_DIR";

    // Asked afresh by each function, so the paths, the record and useAdmin all follow the same
    // variable.
    bool redirected() { return isEnvironmentSet (redirectVariable); }

    juce::File redirectFolder()
    {
        return fileFromUserPath (juce::SystemStats::getEnvironmentVariable (redirectVariable, {}));
    }

    juce::var readState()
    {
        return parseJson (stateFile().loadFileAsString());
    }

    const Product* findProduct (const juce::String& id)
    {
        for (auto& p : products())
            if (p.id == id)
                return &p;

        return nullptr;
    }

    // Each write is a read-modify-write of the whole file: two at once would lose one change.
    std::mutex stateWriteLock;
}

juce::File Installed::vst3Dir()
{
    return redirected() ? redirectFolder() : platform::systemVst3Folder();
}

juce::File Installed::auDir()
{
    // Beside the redirect folder, not in it: /tmp/t/VST3 gives /tmp/t/Components, and stateFile
    // gives /tmp/t/installed.json.
    return redirected() ? redirectFolder().getSiblingFile ("Components") : platform::systemAuFolder();
}

juce::File Installed::bundle (const Product& product)
{
    return vst3Dir().getChildFile (product.name + ".vst3");
}

juce::File Installed::auBundle (const Product& product)
{
    const auto folder = auDir();
    // An invalid folder is passed on as it is, since a child of an empty path would no longer look
    // invalid to the caller.
    return folder == juce::File() ? juce::File() : folder.getChildFile (product.name + ".component");
}

juce::File Installed::legacyBundle (const Product& product)
{
    return platform::userVst3Folder().getChildFile (product.name + ".vst3");
}

juce::File Installed::legacyAu (const Product& product)
{
    const auto folder = platform::userAuFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (product.name + ".component");
}

juce::File stateFile()
{
    if (redirected())
        return redirectFolder().getSiblingFile ("installed.json");

    return platform::userDataFolder().getChildFile ("REZ EVIRA").getChildFile ("installed.json");
}

bool useAdmin()
{
    return ! redirected();
}

juce::String Installed::version (const juce::String& id)
{
    const auto* product = findProduct (id);

    if (product == nullptr)
        return {};

    // A recorded version whose bundle folder is gone does not count as installed; a bundle without
    // a record gives "?".
    if (bundle (*product).isDirectory())
    {
        const auto recorded = readState().getProperty (juce::Identifier (id), {}).toString();
        return recorded.isNotEmpty() ? recorded : "?";
    }

    // The per-user folders are not redirected, so a copy there says nothing about a redirected
    // set-up.
    if (redirected())
        return {};

    if (legacyBundle (*product).isDirectory() || legacyAu (*product).isDirectory())
        return "old";

    return {};
}

bool Installed::set (const juce::String& id, const juce::String& version, juce::String& error)
{
    // Held from the read to the replacement, so that a second change starts from the result of the
    // first.
    const std::lock_guard<std::mutex> guard (stateWriteLock);

    const auto file = stateFile();
    file.getParentDirectory().createDirectory();

    auto state = readState();
    auto* object = state.getDynamicObject();

    // Without a usable record, a new one is begun that holds just this change. `state` owns the
    // object, and the bare pointer is good only as long as it does.
    if (object == nullptr || ! state.isObject())
    {
        state = juce::var (new juce::DynamicObject());
        object = state.getDynamicObject();
    }

    if (version.isNotEmpty())
        object->setProperty (id, version);
    else
        object->removeProperty (id);

    // Readers see the old record or the new one, never half of one; a write
    // that cannot be completed (a full disk) leaves the old record in place.
    const auto text = juce::JSON::toString (state).replace ("\r\n", "\n").replace ("\n", "\r\n");
    // The size is counted in UTF-8 bytes, which can be more than the number of characters.
    const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (! platform::replaceFileAtomically (file, bytes))
    {
        error = "Couldn't save the list of installed plug-ins.";
        return false;
    }

    return true;
}
