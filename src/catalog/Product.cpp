/*
 * Converts the plain product table into framework strings on the first call and returns that same
 * list by reference from then on.
 */
#include "catalog/Product.h"

#include "catalog/ProductTable.h"

const juce::Array<Product>& products()
{
    static const juce::Array<Product> list = []
    {
        juce::Array<Product> made;

        for (const auto& entry : productTable())
            made.add ({ juce::String::fromUTF8 (entry.id.c_str()), juce::String::fromUTF8 (entry.name.c_str()),
                        juce::String::fromUTF8 (entry.tagline.c_str()) });

        return made;
    }();
    return list;
}
