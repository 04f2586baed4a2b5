#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace test
{
    namespace detail
    {
        // JUCE hands out a component's accessibility handler only while the
        // component is on the desktop, and keeps the factory private; the
        // tests run without a display, so they reach the factory directly
        // (an explicit instantiation may name a private member).
        struct CreateHandler
        {
            using type = std::unique_ptr<juce::AccessibilityHandler> (juce::Component::*)();
            friend type factory (CreateHandler);
        };

        template <typename Tag, typename Tag::type member>
        struct Expose
        {
            friend typename Tag::type factory (Tag) { return member; }
        };

        template struct Expose<CreateHandler, &juce::Component::createAccessibilityHandler>;
    }

    /** The accessibility handler the component gives a screen reader. */
    inline std::unique_ptr<juce::AccessibilityHandler> accessibilityOf (juce::Component& component)
    {
        return (component.*factory (detail::CreateHandler {})) ();
    }
}
