#pragma once

#include <filesystem>

/** True when every symbolic link inside the bundle folder is relative and
    resolves, link by link, to a place inside the bundle, so that the placed
    copy can never lead out of its own folder. Links that stay inside are what
    real plug-in bundles use; anything else makes the bundle unsafe to place.
    Free of the framework: the privileged helper checks its own copies with it. */
bool bundleLinksStayInside (const std::filesystem::path& bundle);
