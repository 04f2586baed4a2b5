/*
 * Builds the shop page as one string, a card per product in the order of products(), asking the
 * store for the newest release on each platform as it goes.
 */
#include "ShopPage.h"

#include "catalog/Product.h"

namespace
{
    juce::String html (const juce::String& text)
    {
        // The ampersand has to go first: replaced last, it would turn the &lt; made from < into
        // &amp;lt;.
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    // Gives an empty string when the platform has no release, so a product without any still gets
    // its card, with an empty list. The label goes in unescaped, so it must hold no markup.
    juce::String releaseLine (const ReleaseStore& store, const Product& p, const char* platform, const char* label)
    {
        const auto release = store.latest (p.id, platform);
        return release ? "<li>" + juce::String (label) + " " + html (release->version) + "</li>" : juce::String();
    }
}

juce::String shopPage (const ReleaseStore& store)
{
    juce::String page;
    page << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         << "<title>REZ EVIRA plug-ins</title>"
         << "<style>body{background:#0f0f11;color:#eceae6;font-family:sans-serif;margin:40px}"
         << ".card{background:#17181b;border:1px solid #2a2d32;border-radius:12px;padding:16px 20px;margin:12px 0}"
         << "p{color:#8f959d}ul{margin:0;padding-left:18px;color:#ffb04a}</style></head><body>\n"
         << "<h1>REZ EVIRA plug-ins</h1>\n"
         << "<p>Install and update them with REZ EVIRA Zuviver.</p>\n";

    for (auto& p : products())
    {
        page << "<div class=\"card\"><h2>" << html (p.name) << "</h2><p>" << html (p.tagline) << "</p><ul>"
             << releaseLine (store, p, "mac", "macOS") << releaseLine (store, p, "linux", "Linux")
             << "</ul></div>\n";
    }

    page << "</body></html>\n";
    return page;
}
