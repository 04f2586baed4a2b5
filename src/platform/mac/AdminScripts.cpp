#include "platform/mac/AdminScripts.h"

#include "install/MacAdmin.h"

namespace platform::mac
{
namespace
{
    juce::String q (const juce::File& f)
    {
        return MacAdmin::q (f.getFullPathName());
    }

    // A program's path as the script names it: bare when the shell takes it as one word as it is.
    juce::String program (const Tools& tools, const juce::String& name)
    {
        const auto path = tools.path (name);
        return path.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-") ? path : MacAdmin::q (path);
    }
}

juce::String placementScript (const Tools& tools, const juce::File& vst3Folder, const juce::File& auFolder,
                              const std::vector<Move>& bundles, const juce::String& userCleanup)
{
    const auto ditto = program (tools, "ditto");
    // "set -e": the first failing step ends the script, and its error output is the sentence.
    auto script = "set -e; mkdir -p " + q (vst3Folder) + " " + q (auFolder) + "; ";

    // Each bundle is copied whole beside its place first and only then put in,
    // so a copy that fails (a full disk, a damaged source) leaves the old one.
    for (const auto& b : bundles)
    {
        const auto fresh = q (stagingCopy (b.destination)), old = q (setAside (b.destination)), dest = q (b.destination);
        script << "rm -rf " << fresh << " " << old << "; " << ditto << " " << q (b.source) << " " << fresh << "; "
               << "if [ \"$(id -u)\" = 0 ]; then chown -R root:admin " << fresh << "; fi; "
               << "if [ -e " << dest << " ] || [ -L " << dest << " ]; then mv " << dest << " " << old << "; fi; "
               << "mv " << fresh << " " << dest << "; rm -rf " << old << "; ";
    }

    return script + userCleanup + rescanCommand();
}

juce::String removalScript (const juce::Array<juce::File>& bundles, const juce::String& userCleanup)
{
    juce::String script = "rm -rf";

    for (const auto& b : bundles)
        script << " " << q (b);

    return script + "; " + userCleanup + rescanCommand();
}

juce::String userCleanupFragment (const juce::File& userVst3Copy, const juce::File& userAuCopy)
{
    return "rm -rf " + q (userVst3Copy) + " " + q (userAuCopy) + "; ";
}

juce::String replacementScript (const Tools& tools, const juce::File& source, const juce::File& staging, const juce::File& app)
{
    // The old application goes aside only once the new one is whole beside it.
    // Once the new one is in, the update has happened: an old copy that can't
    // be deleted is left to the next replacement's first step.
    const auto old = q (setAside (app));
    return "set -e; rm -rf " + q (staging) + " " + old + "; " + program (tools, "ditto") + " " + q (source) + " " + q (staging) + "; "
         + "mv " + q (app) + " " + old + "; mv " + q (staging) + " " + q (app) + "; rm -rf " + old + " || true";
}

juce::File stagingCopy (const juce::File& bundle)
{
    return bundle.getSiblingFile ("." + bundle.getFileName() + ".zav-new");
}

juce::File setAside (const juce::File& bundle)
{
    return bundle.getSiblingFile ("." + bundle.getFileName() + ".zav-old");
}

juce::File stagingFor (const juce::File& app)
{
    return app.getSiblingFile ("." + app.getFileNameWithoutExtension() + ".update.app");
}
}
