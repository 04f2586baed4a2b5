/*
 * Holds the product list as one constant table, built on first use, and finds entries in it by a
 * linear scan.
 */
#include "catalog/ProductTable.h"

const std::vector<ProductEntry>& productTable()
{
    static const std::vector<ProductEntry> table {
        { "velvet-drift",   "Velvet Drift", "Tape chorus with a slow, warm wobble" },
        { "quartzgate",     "QuartzGate",   "Noise gate with lookahead and a soft knee" },
        { "ember-plate",    "Ember Plate",  "Dense plate reverb that glows, never clutters" },
        { "north-bus",      "NorthBus",     "Glue compressor for busses and the master" },
        { "tidal-eq",       "Tidal EQ",     "Six-band equaliser with tilt and air" },
        { "moth-wing-sat",  "Mothwing",     "Soft saturation from fuzz to fine grain" },
    };
    return table;
}

const ProductEntry* productWithId (const std::string& id)
{
    // The match is exact, case included: "quartzgate" is found, "QuartzGate" is not. The pointer
    // returned refers into the static table, so callers don't own it.
    for (const auto& entry : productTable())
        if (entry.id == id)
            return &entry;

    return nullptr;
}
