#pragma once

#include <string>
#include <vector>

/** The maker's products as plain text, free of the framework, so that the
    privileged helper names a product's bundles from the same list the
    application shows. */
struct ProductEntry
{
    std::string id, name, tagline;
};

/** The built-in products, in display order. */
const std::vector<ProductEntry>& productTable();

/** The entry with `id`; null when there is none. */
const ProductEntry* productWithId (const std::string& id);
