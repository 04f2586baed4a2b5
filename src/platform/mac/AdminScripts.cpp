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
    juce::String owned;

    for (const auto& b : bundles)
    {
        script << "rm -rf " << q (b.destination) << "; " << ditto << " " << q (b.source) << " " << q (b.destination) << "; ";
        owned << " " << q (b.destination);
    }

    script << "if [ \"$(id -u)\" = 0 ]; then chown -R root:admin" << owned << "; fi; ";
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
    return "set -e; rm -rf " + q (staging) + "; " + program (tools, "ditto") + " " + q (source) + " " + q (staging) + "; "
         + "rm -rf " + q (app) + "; mv " + q (staging) + " " + q (app);
}

juce::File stagingFor (const juce::File& app)
{
    return app.getSiblingFile ("." + app.getFileNameWithoutExtension() + ".update.app");
}
}
