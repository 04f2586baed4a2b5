#include "install/BundleLinks.h"

#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    constexpr int maxLinkHops = 40;

    void prependParts (std::deque<fs::path>& pending, const fs::path& target)
    {
        std::deque<fs::path> parts (target.begin(), target.end());
        pending.insert (pending.begin(), parts.begin(), parts.end());
    }

    fs::path joined (const fs::path& root, const std::vector<fs::path>& parts)
    {
        auto p = root;
        for (auto& part : parts)
            p /= part;
        return p;
    }

    // Walks the link's target one part at a time the way the system resolves
    // it, following links met on the way, and tracks where it is relative to
    // the bundle. A part that does not exist ends the physical walk; the rest
    // is followed by name, which is how it would resolve in the placed copy.
    bool resolvesInside (const fs::path& root, const fs::path& link)
    {
        std::error_code ec;
        const auto relative = link.lexically_relative (root);
        std::vector<fs::path> position (relative.begin(), relative.end());
        position.pop_back();

        std::deque<fs::path> pending;
        int hops = 0;
        bool onDisk = true;

        const auto follow = [&] (const fs::path& at) -> bool
        {
            const auto target = fs::read_symlink (at, ec);

            if (ec || target.empty() || target.is_absolute() || ++hops > maxLinkHops)
                return false;

            prependParts (pending, target);
            return true;
        };

        if (! follow (link))
            return false;

        while (! pending.empty())
        {
            const auto part = pending.front();
            pending.pop_front();

            if (part.empty() || part == ".")
                continue;

            if (part == "..")
            {
                if (position.empty())
                    return false;

                position.pop_back();
                continue;
            }

            const auto candidate = joined (root, position) / part;
            const auto status = onDisk ? fs::symlink_status (candidate, ec) : fs::file_status (fs::file_type::not_found);

            if (status.type() == fs::file_type::symlink)
            {
                if (! follow (candidate))
                    return false;

                continue;
            }

            if (status.type() == fs::file_type::not_found || ec)
                onDisk = false;

            position.push_back (part);
        }

        return true;
    }
}

bool bundleLinksStayInside (const fs::path& root)
{
    std::error_code ec;

    for (fs::recursive_directory_iterator it (root, ec), end; it != end; it.increment (ec))
    {
        if (ec)
            return false;

        if (it->is_symlink (ec) && ! resolvesInside (root, it->path()))
            return false;
    }

    return ! ec;
}
