#include "catalog/Product.h"

const juce::Array<Product>& products()
{
    static const juce::Array<Product> list {
        Product { "velvet-drift",   "Velvet Drift", "Tape chorus with a slow, warm wobble" },
        Product { "quartzgate",     "QuartzGate",   "Noise gate with lookahead and a soft knee" },
        Product { "ember-plate",    "Ember Plate",  "Dense plate reverb that glows, never clutters" },
        Product { "north-bus",      "NorthBus",     "Glue compressor for busses and the master" },
        Product { "tidal-eq",       "Tidal EQ",     "Six-band equaliser with tilt and air" },
        Product { "moth-wing-sat",  "Mothwing",     "Soft saturation from fuzz to fine grain" },
    };
    return list;
}
