#include "support/ZipMaker.h"

#include "install/MacAdmin.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace test
{
juce::String bundleBinary (const juce::String& productName)
{
    return "Contents/x86_64-linux/" + productName + ".so";
}

void makeBundle (const juce::File& bundle, const juce::String& marker)
{
    const auto name = bundle.getFileNameWithoutExtension();
    writeFile (bundle.getChildFile (bundleBinary (name)), "binary " + marker, 0755);
    writeFile (bundle.getChildFile ("Contents/Resources/moduleinfo.json"), "{\"marker\": \"" + marker + "\"}", 0644);
    EXPECT_TRUE (juce::File::createSymbolicLink (bundle.getChildFile ("Contents/current"), "x86_64-linux", true));
}

void zipFolder (const juce::File& folder, const juce::File& zip)
{
    const auto result = platform::runProcess ({ "/bin/sh", "-c",
        "cd " + MacAdmin::q (folder.getFullPathName()) + " && zip -q -r -y " + MacAdmin::q (zip.getFullPathName()) + " ." });
    ASSERT_TRUE (result.succeeded()) << result.errorOutput;
}

juce::File makeInstaller (const juce::File& workFolder, const juce::String& productName, bool withAu, const juce::String& marker)
{
    const auto content = workFolder.getNonexistentChildFile ("content", {}, false);
    makeBundle (content.getChildFile (productName + ".vst3"), marker);

    if (withAu)
        makeBundle (content.getChildFile (productName + ".component"), marker);

    writeFile (content.getChildFile ("README.txt"), "Thank you.");
    const auto zip = workFolder.getNonexistentChildFile ("installer", ".zip", false);
    zipFolder (content, zip);
    content.deleteRecursively();
    return zip;
}

bool haveZipTool()
{
    return juce::File ("/usr/bin/zip").existsAsFile();
}
}
