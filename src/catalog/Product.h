#pragma once

#include <juce_core/juce_core.h>

/** One of the maker's products. `id` is its key in every file and request,
    `name` its display name and the base name of its bundles on disk. */
struct Product
{
    juce::String id;
    juce::String name;
    juce::String tagline;
};

/** The built-in products, in display order. Built once, never changed. */
const juce::Array<Product>& products();
